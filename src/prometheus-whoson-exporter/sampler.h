// The sampler: a thread that reads the online table every interval and
// counts what begins and moves in it, for the exporter's counters.
#pragma once

#include <prometheus/metric_family.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "prometheus-whoson-exporter/counters.h"
#include "reading/reading.h"
#include "table/online.h"

namespace exporter {

/// Reads slots [0, slots) of entries into out: of each, its pid, login
/// time, command start, byte count and what its command's text, read
/// bounded and then dropped, tells at now of a transfer's direction. A
/// free slot's other fields are not read.
void readsample(const table::online_entry* entries,
                int slots,
                int64_t now,
                std::vector<slotsample>& out);

/// A sampler, made and owned by main: its thread, and the counts it
/// publishes for scrapes to read while it runs. The thread alone keeps
/// each slot's state; it reads through the scrapes' attach.
struct sampler {
  std::mutex countlock;  // guards published: scrapes read it while the thread writes
  counts published;

  std::mutex waitlock;  // guards stopping
  std::condition_variable wake;
  bool stopping = false;
  std::thread worker;

  sampler() = default;
  sampler(const sampler&) = delete;
  sampler& operator=(const sampler&) = delete;
  ~sampler();  // stops the thread
};

/// Samples the table k keeps once, then every interval milliseconds (more
/// than 0) on a thread of s's own until samplerstop; k must outlive it.
void samplerstart(sampler& s, reading::keptreading& k, int64_t interval);

/// Stops s's thread and waits for it.
void samplerstop(sampler& s);

/// Returns whoson_logins_total, whoson_transfers_total and
/// whoson_transferred_bytes_total by direction, as of s's last sample;
/// safe while s runs.
std::vector<prometheus::MetricFamily> counterfamilies(sampler& s);

}  // namespace exporter
