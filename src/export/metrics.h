// The metrics of a reading, for the exporter and whoson-export alike.
#pragma once

#include <prometheus/metric_family.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "export/session.h"
#include "table/online.h"

/// What a reading for metrics found: the table's state, the list's error
/// and, when both were read, the slots and their counts.
struct metricsreading {
  tablestate table = tablestate::none;
  int tableerr = 0;  // errno of a refused attach
  int listerr = 0;   // the list loader's error, 0 when it was read whole
  int slots = 0;
  tally t;
};

/// Reads the table under key with the list at listpath, for metrics: no
/// group is looked up.
metricsreading readmetrics(key_t key, const char* listpath);

/// Returns whether r is a reading of a table: attached, the list whole.
inline bool isup(const metricsreading& r) {
  return r.table == tablestate::attached && r.listerr == 0;
}

/// Returns why r is no reading of a table, or "" when it is one.
std::string downreason(const metricsreading& r, key_t key, const char* listpath);

/// Returns the metric families of r: whoson_up, whoson_build_info and,
/// when it is up, those of the table.
std::vector<prometheus::MetricFamily> promfamilies(const metricsreading& r);

/// Returns families in the Prometheus text format.
std::string promtext(const std::vector<prometheus::MetricFamily>& families);
