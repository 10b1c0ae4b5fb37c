// Metric families as the exposition writes them: the one way every family
// is made, and the Prometheus text format of a list of them.
#pragma once

#include <prometheus/metric_family.h>

#include <string>
#include <vector>

namespace exposition {

/// One metric of a family: its label's value ("" when the family has no
/// label) and its value.
struct sample {
  std::string label;
  double value;
};

/// Returns the family name of type, one metric for each of samples, each
/// labelled by label with its own value (no label when label is null).
prometheus::MetricFamily family(const char* name,
                                const char* help,
                                prometheus::MetricType type,
                                const char* label,
                                const std::vector<sample>& samples);

/// Returns families in the Prometheus text format.
std::string promtext(const std::vector<prometheus::MetricFamily>& families);

}  // namespace exposition
