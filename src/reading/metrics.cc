// The metrics of a reading, for the exporter and whoson-export alike.
#include "reading/metrics.h"

#include "version.h"

namespace reading {

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;

/// Returns a gauge family of samples.
MetricFamily gauges(const char* name,
                    const char* help,
                    const char* label,
                    const std::vector<exposition::sample>& samples) {
  return exposition::family(name, help, prometheus::MetricType::Gauge, label, samples);
}
}  // namespace

std::vector<MetricFamily> promfamilies(const reading& r, const tally& t) {
  std::vector<MetricFamily> out;
  out.push_back(gauges("whoson_up", "Whether the online table was attached and read.", nullptr,
                       {{"", isup(r) ? 1.0 : 0.0}}));
  out.push_back(gauges("whoson_build_info", "The version of whoson that made the reading.",
                       "version", {{WHOSON_VERSION, 1}}));
  if (!isup(r))
    return out;
  std::vector<exposition::sample> by;
  for (listing::doing d : {listing::doing::upload, listing::doing::download, listing::doing::idle,
                           listing::doing::snooping, listing::doing::command})
    by.push_back({listing::doingname(d), static_cast<double>(t.doing[static_cast<int>(d)])});
  out.push_back(gauges("whoson_slots", "Slots in the FTP server's online table, used and free.",
                       nullptr, {{"", static_cast<double>(r.table.slots)}}));
  out.push_back(
      gauges("whoson_sessions", "Slots in use, by what their user is doing.", "action", by));
  out.push_back(gauges("whoson_hidden_sessions", "Slots in use whose directory is hidden.", nullptr,
                       {{"", static_cast<double>(t.hidden)}}));
  out.push_back(gauges("whoson_transfer_bytes_per_second",
                       "Sum of the running transfers' average rates, in bytes per second.",
                       "direction", {{"upload", t.uprate}, {"download", t.downrate}}));
  return out;
}

std::vector<MetricFamily> readfamilies(keptreading& k, std::string& why) {
  reading r(k);
  why = downreason(r);
  return promfamilies(r, isup(r) ? tallyof(r) : tally{});
}

}  // namespace reading
