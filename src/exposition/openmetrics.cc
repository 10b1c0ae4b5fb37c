// The OpenMetrics text format.
#include "exposition/openmetrics.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "text/visible.h"

namespace exposition {

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

/// The base units OpenMetrics names, as a family's last word.
constexpr std::string_view units[] = {"seconds", "bytes", "joules",  "grams",  "meters",
                                      "ratio",   "volts", "amperes", "celsius"};

/// Appends v as an OpenMetrics number: the shortest form that reads back
/// as v, "NaN", "+Inf" or "-Inf". With pointed, an integral value gets
/// ".0", as le and quantile labels must be written.
void putnumber(double v, std::string& out, bool pointed = false) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, end - buf);
  out += s;
  if (pointed && s.find_first_of(".e") == s.npos)
    out += ".0";
}

/// Appends timestamp ms in seconds, with the millisecond when it has one.
void puttimestamp(int64_t ms, std::string& out) {
  char buf[32];
  lldiv_t d = std::lldiv(ms, 1000);
  const char* sign = ms < 0 && d.quot == 0 ? "-" : "";
  if (d.rem == 0)
    std::snprintf(buf, sizeof buf, " %lld", d.quot);
  else
    std::snprintf(buf, sizeof buf, " %s%lld.%03lld", sign, d.quot, std::llabs(d.rem));
  out += buf;
}

/// Appends one sample line: name and suffix, m's labels with extra (when
/// its name is not empty), the value and m's timestamp.
void putsample(std::string& out,
               std::string_view name,
               std::string_view suffix,
               const ClientMetric& m,
               const ClientMetric::Label& extra,
               double value) {
  out += name;
  out += suffix;
  if (!m.label.empty() || !extra.name.empty()) {
    char sep = '{';
    for (const ClientMetric::Label& l : m.label) {
      out += sep;
      out += l.name;
      out += "=\"";
      omescape(l.value, out);
      out += '"';
      sep = ',';
    }
    if (!extra.name.empty()) {
      out += sep;
      out += extra.name;
      out += "=\"";
      out += extra.value;
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  putnumber(value, out);
  if (m.timestamp_ms)
    puttimestamp(m.timestamp_ms, out);
  out += '\n';
}

/// Returns number v as an le or quantile label holds it.
std::string labelnumber(double v) {
  std::string s;
  putnumber(v, s, true);
  return s;
}

/// Appends the samples of m, of family name and type.
void putmetric(std::string& out, std::string_view name, MetricType type, const ClientMetric& m) {
  const ClientMetric::Label none;
  switch (type) {
    case MetricType::Counter:
      putsample(out, name, "_total", m, none, m.counter.value);
      return;
    case MetricType::Gauge:
      putsample(out, name, "", m, none, m.gauge.value);
      return;
    case MetricType::Untyped:
      putsample(out, name, "", m, none, m.untyped.value);
      return;
    case MetricType::Summary:
      for (const auto& q : m.summary.quantile)
        putsample(out, name, "", m, {"quantile", labelnumber(q.quantile)}, q.value);
      putsample(out, name, "_sum", m, none, m.summary.sample_sum);
      putsample(out, name, "_count", m, none, static_cast<double>(m.summary.sample_count));
      return;
    case MetricType::Histogram:
      for (const auto& b : m.histogram.bucket)
        putsample(out, name, "_bucket", m, {"le", labelnumber(b.upper_bound)},
                  static_cast<double>(b.cumulative_count));
      if (m.histogram.bucket.empty() || !std::isinf(m.histogram.bucket.back().upper_bound))
        putsample(out, name, "_bucket", m, {"le", "+Inf"},
                  static_cast<double>(m.histogram.sample_count));
      putsample(out, name, "_sum", m, none, m.histogram.sample_sum);
      putsample(out, name, "_count", m, none, static_cast<double>(m.histogram.sample_count));
      return;
  }
}

/// Returns the name of type in a TYPE line.
const char* typetext(MetricType type) {
  switch (type) {
    case MetricType::Counter:
      return "counter";
    case MetricType::Gauge:
      return "gauge";
    case MetricType::Summary:
      return "summary";
    case MetricType::Histogram:
      return "histogram";
    case MetricType::Untyped:
      break;
  }
  return "unknown";
}

/// Appends one metadata line: "# " what, name and text.
void putmeta(std::string& out, const char* what, std::string_view name, std::string_view text) {
  out += "# ";
  out += what;
  out += ' ';
  out += name;
  out += ' ';
  out += text;
  out += '\n';
}

/// Appends family f, its metadata and then its samples.
void putfamily(std::string& out, const MetricFamily& f) {
  std::string_view name = f.name;
  if (f.type == MetricType::Counter && name.size() > 6 && name.ends_with("_total"))
    name.remove_suffix(6);
  putmeta(out, "TYPE", name, typetext(f.type));
  for (std::string_view u : units)
    if (name.size() > u.size() + 1 && name.ends_with(u) && name[name.size() - u.size() - 1] == '_')
      putmeta(out, "UNIT", name, u);
  if (!f.help.empty()) {
    std::string help;
    omescape(f.help, help);
    putmeta(out, "HELP", name, help);
  }
  for (const ClientMetric& m : f.metric)
    putmetric(out, name, f.type, m);
}
}  // namespace

void omescape(std::string_view s, std::string& out) {
  while (!s.empty()) {
    uint32_t cp;
    int n = text::utf8next(s, cp);
    char c = s[0];
    if (n < 0)
      out += "\xef\xbf\xbd";
    else if (c == '\\' || c == '"')
      out.append({'\\', c});
    else if (c == '\n')
      out += "\\n";
    else
      out += s.substr(0, n);
    s.remove_prefix(n < 0 ? -n : n);
  }
}

std::string openmetrics(const std::vector<MetricFamily>& families) {
  std::string out;
  for (const MetricFamily& f : families)
    putfamily(out, f);
  out += "# EOF\n";
  return out;
}

}  // namespace exposition
