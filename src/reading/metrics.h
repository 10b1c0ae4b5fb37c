// The metrics of a reading, for the exporter and whoson-export alike.
#pragma once

#include <prometheus/metric_family.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "reading/reading.h"
#include "reading/session.h"

/// One metric of a family: its label's value ("" when the family has no
/// label) and its value.
struct sample {
  std::string label;
  double value;
};

/// Returns the family name of type, one metric for each of samples, each
/// labelled by label with its own value (no label when label is null):
/// the one way every family is made.
prometheus::MetricFamily family(const char* name,
                                const char* help,
                                prometheus::MetricType type,
                                const char* label,
                                const std::vector<sample>& samples);

/// Returns the metric families of r, whose sessions t counts: whoson_up,
/// whoson_build_info and, when it is up, those of the table.
std::vector<prometheus::MetricFamily> promfamilies(const reading& r, const tally& t);

/// Makes a reading through k and returns its families; why is set to the
/// reason it is down, or "".
std::vector<prometheus::MetricFamily> readfamilies(keptreading& k, std::string& why);

/// Returns families in the Prometheus text format.
std::string promtext(const std::vector<prometheus::MetricFamily>& families);
