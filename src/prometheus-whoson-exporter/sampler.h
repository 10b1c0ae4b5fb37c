// The sampler: a thread that reads the online table every interval and
// counts what begins and moves in it, for the exporter's counters.
#pragma once

#include <prometheus/metric_family.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "prometheus-whoson-exporter/counters.h"
#include "table/online.h"

/// Reads slots [0, slots) of entries into out: of each, its pid, login
/// time, command start, byte count and what its command's text, read
/// bounded and then dropped, tells at now of a transfer's direction.
void readsample(const online_entry* entries, int slots, int64_t now, std::vector<slotsample>& out);

/// Samples the table under key once, then every interval milliseconds
/// (more than 0) on a thread of its own until samplerstop.
void samplerstart(key_t key, int64_t interval);

/// Stops the sampler's thread and waits for it.
void samplerstop();

/// Returns whoson_logins_total, whoson_transfers_total and
/// whoson_transferred_bytes_total by direction, as of the last sample;
/// safe while the sampler runs.
std::vector<prometheus::MetricFamily> counterfamilies();
