// The process families every official Prometheus client library gives,
// read from /proc/self, and the count of answers by status code.
#pragma once

#include <prometheus/metric_family.h>

#include <vector>

/// Notes the moment the process started; call once, early.
void processstart();

/// Returns process_cpu_seconds_total, process_resident_memory_bytes,
/// process_virtual_memory_bytes, process_open_fds, process_max_fds and
/// process_start_time_seconds; a family that cannot be read is left out.
std::vector<prometheus::MetricFamily> processfamilies();

/// Counts one answer of status code.
void countanswer(unsigned code);

/// Returns promhttp_metric_handler_requests_total by code.
prometheus::MetricFamily answerfamily();
