// The process families every official Prometheus client library gives,
// read from /proc/self, and the count of answers by status code.
#pragma once

#include <prometheus/metric_family.h>

#include <map>
#include <mutex>
#include <vector>

namespace exporter {

/// The files of /proc/self a scrape reads, opened once by main and read
/// again from their start at every scrape, and the moment the process
/// started. Scrapes at once may share it: each reads with pread.
struct procfiles {
  int stat = -1, statm = -1, status = -1;  // -1 for one that could not be opened
  double started = 0;                      // seconds since the epoch

  /// Opens the files and notes the start; make it early.
  procfiles();
  ~procfiles();
  procfiles(const procfiles&) = delete;
  procfiles& operator=(const procfiles&) = delete;
};

/// Returns process_cpu_seconds_total, process_resident_memory_bytes,
/// process_virtual_memory_bytes, process_open_fds, process_max_fds and
/// process_start_time_seconds read through p; a family that cannot be
/// read is left out.
std::vector<prometheus::MetricFamily> processfamilies(const procfiles& p);

/// The answers a door gave, by status code: counted on its threads, read
/// by scrapes.
struct answercounts {
  std::mutex lock;  // guards bycode
  std::map<unsigned, double> bycode;
};

/// Counts one answer of status code in a.
void countanswer(answercounts& a, unsigned code);

/// Returns promhttp_metric_handler_requests_total by code, as a counts them.
prometheus::MetricFamily answerfamily(answercounts& a);

}  // namespace exporter
