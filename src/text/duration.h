// Durations as Prometheus writes them ("500ms", "2s", "1h30m"), and as
// Go writes them in a YAML file ("1.5s", "250us").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

/// Reads a Prometheus duration into ms, in milliseconds: whole numbers
/// each followed by a unit of y (365 days), w, d, h, m, s or ms, the
/// units from the largest down and each at most once, or "0" alone.
/// False for anything else, and for a duration beyond the 292 years that
/// Prometheus's nanoseconds hold.
bool parseduration(std::string_view s, int64_t& ms);

/// Returns why s is no duration that parseduration reads, "" when it is
/// one: "a duration takes whole units, as in 1500ms" for "1.5s", and so on
/// for a sign, a unit missing, unknown or out of order.
std::string durationfault(std::string_view s);

/// Returns ms as the Prometheus duration that reads back as it: "1500ms",
/// "1m30s", "2h".
std::string promduration(int64_t ms);

/// Reads a duration as Go's time.ParseDuration does into ns, in
/// nanoseconds: decimal numbers, fractions allowed, each followed by ns,
/// us (or µs, μs), ms, s, m or h, or "0" alone. False, ns untouched, for
/// anything else, for a sign, and for a duration beyond INT64_MAX
/// nanoseconds (about 2562047h), as Go refuses it; digits of a fraction
/// beyond what a nanosecond can tell are dropped, as Go drops them.
bool parsegoduration(std::string_view s, int64_t& ns);

}  // namespace text
