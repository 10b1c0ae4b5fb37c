// Metric families as the exposition writes them.
#include "exposition/family.h"

#include <prometheus/text_serializer.h>

namespace exposition {

using prometheus::ClientMetric;
using prometheus::MetricFamily;

MetricFamily family(const char* name,
                    const char* help,
                    prometheus::MetricType type,
                    const char* label,
                    const std::vector<sample>& samples) {
  MetricFamily f{name, help, type, {}};
  for (const sample& s : samples) {
    ClientMetric m;
    if (label)
      m.label.push_back({label, s.label});
    if (type == prometheus::MetricType::Counter)
      m.counter.value = s.value;
    else
      m.gauge.value = s.value;
    f.metric.push_back(std::move(m));
  }
  return f;
}

std::string promtext(const std::vector<MetricFamily>& families) {
  return prometheus::TextSerializer().Serialize(families);
}

}  // namespace exposition
