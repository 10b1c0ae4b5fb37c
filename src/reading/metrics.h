// The metrics of a reading, for the exporter and whoson-export alike.
#pragma once

#include <prometheus/metric_family.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "exposition/family.h"
#include "reading/reading.h"
#include "reading/session.h"

namespace reading {

/// Returns the metric families of r, whose sessions t counts: whoson_up,
/// whoson_build_info and, when it is up, those of the table.
std::vector<prometheus::MetricFamily> promfamilies(const reading& r, const tally& t);

/// Makes a reading through k and returns its families; why is set to the
/// reason it is down, or "".
std::vector<prometheus::MetricFamily> readfamilies(keptreading& k, std::string& why);

}  // namespace reading
