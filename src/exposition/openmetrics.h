// The OpenMetrics text format 1.0.0, written from prometheus-cpp's metric
// families; prometheus-cpp itself writes the text format 0.0.4 alone.
#pragma once

#include <prometheus/metric_family.h>

#include <string>
#include <string_view>
#include <vector>

namespace exposition {

/// The content type of what openmetrics writes.
constexpr char openmetricstype[] = "application/openmetrics-text; version=1.0.0; charset=utf-8";

/// Returns families in the OpenMetrics text format, ending in "# EOF".
/// A counter's family is named without "_total" and its samples with it;
/// untyped is "unknown"; a family whose name ends in a base unit
/// ("_seconds", "_bytes" and the others OpenMetrics names) has that unit.
/// Help texts and label values are escaped, invalid UTF-8 in them
/// written as U+FFFD; an empty help is left out. Names are written as
/// they are: the callers' are legacy Prometheus names.
std::string openmetrics(const std::vector<prometheus::MetricFamily>& families);

/// Appends s to out as an OpenMetrics escaped string: backslash, double
/// quote and line feed escaped, each maximal invalid UTF-8 subpart as
/// U+FFFD (as Python's "replace" decodes it).
void omescape(std::string_view s, std::string& out);

}  // namespace exposition
