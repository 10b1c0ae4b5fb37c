// The metrics of a reading, for the exporter and whoson-export alike.
#include "reading/metrics.h"

#include <prometheus/text_serializer.h>

#include "version.h"

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;

/// Returns a gauge family with one sample per value, each labelled by
/// label with its name in names (no label when label is null).
MetricFamily gauges(const char* name,
                    const char* help,
                    const char* label,
                    std::initializer_list<const char*> names,
                    std::initializer_list<double> values) {
  MetricFamily f{name, help, prometheus::MetricType::Gauge, {}};
  const char* const* n = names.begin();
  for (double v : values) {
    ClientMetric m;
    if (label)
      m.label.push_back({label, *n++});
    m.gauge.value = v;
    f.metric.push_back(m);
  }
  return f;
}
}  // namespace

std::vector<MetricFamily> promfamilies(const reading& r, const tally& t) {
  std::vector<MetricFamily> out;
  out.push_back(gauges("whoson_up", "Whether the online table was attached and read.", nullptr, {},
                       {isup(r) ? 1.0 : 0.0}));
  out.push_back(gauges("whoson_build_info", "The version of whoson that made the reading.",
                       "version", {WHOSON_VERSION}, {1}));
  if (!isup(r))
    return out;
  auto by = [&t](doing d) { return static_cast<double>(t.doing[static_cast<int>(d)]); };
  out.push_back(gauges("whoson_slots", "Slots in the FTP server's online table, used and free.",
                       nullptr, {}, {static_cast<double>(r.table.slots)}));
  out.push_back(
      gauges("whoson_sessions", "Slots in use, by what their user is doing.", "action",
             {doingname(doing::upload), doingname(doing::download), doingname(doing::idle),
              doingname(doing::snooping), doingname(doing::command)},
             {by(doing::upload), by(doing::download), by(doing::idle), by(doing::snooping),
              by(doing::command)}));
  out.push_back(gauges("whoson_hidden_sessions", "Slots in use whose directory is hidden.", nullptr,
                       {}, {static_cast<double>(t.hidden)}));
  out.push_back(gauges("whoson_transfer_bytes_per_second",
                       "Sum of the running transfers' average rates, in bytes per second.",
                       "direction", {"upload", "download"}, {t.uprate, t.downrate}));
  return out;
}

std::vector<MetricFamily> readfamilies(key_t key, const char* listpath, std::string& why) {
  reading r(key, listpath);
  why = downreason(r);
  return promfamilies(r, isup(r) ? tallyof(r) : tally{});
}

std::string promtext(const std::vector<MetricFamily>& families) {
  return prometheus::TextSerializer().Serialize(families);
}
