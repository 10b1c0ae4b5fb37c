// Writes families given as JSON on standard input in the OpenMetrics
// format, for tests/web-test to read with the Prometheus client
// library's parser. Texts come in hex, so that any bytes can be given:
//   [{"name": "x", "type": "counter", "help": "6869",
//     "metrics": [{"labels": [["a", "ff"]], "value": 1}]}]
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "exposition/openmetrics.h"

namespace {
/// Returns the bytes of hex text h.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}
}  // namespace

int main() {
  using prometheus::MetricType;
  nlohmann::json in = nlohmann::json::parse(std::cin);
  std::vector<prometheus::MetricFamily> families;
  for (const auto& f : in) {
    std::string type = f["type"];
    prometheus::MetricFamily out{f["name"],
                                 unhex(f["help"]),
                                 type == "counter" ? MetricType::Counter : MetricType::Gauge,
                                 {}};
    for (const auto& m : f["metrics"]) {
      prometheus::ClientMetric c;
      for (const auto& l : m["labels"])
        c.label.push_back({l[0], unhex(l[1])});
      c.counter.value = c.gauge.value = m["value"];
      out.metric.push_back(c);
    }
    families.push_back(out);
  }
  std::string text = exposition::openmetrics(families);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
