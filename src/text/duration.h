// Durations as Prometheus writes them: "500ms", "2s", "1m", "1h30m".
#pragma once

#include <cstdint>
#include <string_view>

/// Reads a Prometheus duration into ms, in milliseconds: whole numbers
/// each followed by a unit of y (365 days), w, d, h, m, s or ms, the
/// units from the largest down and each at most once, or "0" alone.
/// False for anything else, and for a duration beyond the 292 years that
/// Prometheus's nanoseconds hold.
bool parseduration(std::string_view s, int64_t& ms);
