// Durations as Prometheus writes them ("500ms", "2s", "1h30m"), and as
// Go writes them in a YAML file ("1.5s", "250us").
#pragma once

#include <cstdint>
#include <string_view>

/// Reads a Prometheus duration into ms, in milliseconds: whole numbers
/// each followed by a unit of y (365 days), w, d, h, m, s or ms, the
/// units from the largest down and each at most once, or "0" alone.
/// False for anything else, and for a duration beyond the 292 years that
/// Prometheus's nanoseconds hold.
bool parseduration(std::string_view s, int64_t& ms);

/// Reads a duration as a Go program's YAML file writes it into seconds:
/// decimal numbers, fractions allowed, each followed by ns, us (or µs),
/// ms, s, m, h, d, w or y, or "0" alone; false when s is none.
bool parsegoduration(std::string_view s, double& seconds);
