// Fuzzes the OpenMetrics writer: families of every type whose help texts
// and label values are arbitrary bytes. The output is read back by a
// strict reader of the format's grammar, written out plainly here: valid
// UTF-8, only the format's escapes, one "# EOF" at the end, and every
// family, text and value as it went in, invalid UTF-8 as U+FFFD.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "exposition/openmetrics.h"
#include "fuzz/check.h"

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

/// The input, read a byte or a length-prefixed text at a time.
struct input {
  std::string_view rest;
  unsigned char byte() {
    if (rest.empty())
      return 0;
    unsigned char c = rest[0];
    rest.remove_prefix(1);
    return c;
  }
  std::string text() {
    size_t n = std::min<size_t>(byte(), rest.size());
    std::string s(rest.substr(0, n));
    rest.remove_prefix(n);
    return s;
  }
};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double values[] = {0, 1, 0.5, 1e300, 5e-324, 123456789, inf, -1, -inf, NAN};
constexpr int nonnegative = 7;  // values a counter may have: the first seven

/// Returns the length of the well-formed UTF-8 sequence at the start of
/// s by the standard's table of byte ranges, or 0 (the subpart's length
/// then in bad).
size_t wellformed(std::string_view s, size_t& bad) {
  struct range {
    unsigned char lo1, hi1, lo2, hi2;
    int n;
  };
  static const range table[] = {
      {0x00, 0x7f, 0, 0, 1},       {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3},
      {0xe1, 0xec, 0x80, 0xbf, 3}, {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3},
      {0xf0, 0xf0, 0x90, 0xbf, 4}, {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
  };
  auto b = [&s](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100; };
  bad = 1;
  for (const range& r : table) {
    if (b(0) < r.lo1 || b(0) > r.hi1)
      continue;
    if (r.n == 1)
      return 1;
    size_t i = 1;
    while (i < static_cast<size_t>(r.n) &&
           (i == 1 ? b(1) >= r.lo2 && b(1) <= r.hi2 : b(i) >= 0x80 && b(i) <= 0xbf))
      i++;
    if (i == static_cast<size_t>(r.n))
      return i;
    bad = i;
    return 0;
  }
  return 0;
}

/// Returns s with each maximal invalid subpart as U+FFFD.
std::string replaced(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t bad, n = wellformed(s, bad);
    out += n ? s.substr(0, n) : "\xef\xbf\xbd";
    s.remove_prefix(n ? n : bad);
  }
  return out;
}

/// Reads an escaped string from s into out, up to its closing quote when
/// quoted, else to its end; false on a bad escape, a raw quote or line
/// feed, or no closing quote.
bool unescape(std::string_view& s, bool quoted, std::string& out) {
  while (!s.empty() && !(quoted && s[0] == '"')) {
    char c = s[0];
    if (c == '"' || c == '\n')
      return false;
    if (c == '\\') {
      if (s.size() < 2 || !std::strchr("\\\"n", s[1]))
        return false;
      out += s[1] == 'n' ? '\n' : s[1];
      s.remove_prefix(2);
      continue;
    }
    out += c;
    s.remove_prefix(1);
  }
  if (!quoted)
    return true;
  if (s.empty())
    return false;
  s.remove_prefix(1);
  return true;
}

/// Returns whether text is number v as the format writes it.
bool isnumber(std::string_view text, double v) {
  if (std::isnan(v))
    return text == "NaN";
  if (std::isinf(v))
    return text == (v > 0 ? "+Inf" : "-Inf");
  if (text.find_first_not_of("0123456789.e+-") != text.npos)
    return false;
  double got;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), got);
  return ec == std::errc() && end == text.data() + text.size() && got == v;
}

/// The output, read a line at a time.
struct reader {
  std::string_view rest;
  std::string_view line() {
    size_t n = rest.find('\n');
    check(n != rest.npos);
    std::string_view l = rest.substr(0, n);
    rest.remove_prefix(n + 1);
    check(l != "# EOF");
    return l;
  }
};

/// Reads one sample line of name and labels (m's, then extra when not
/// empty) with value v.
void readsample(reader& r,
                std::string_view name,
                const ClientMetric& m,
                std::string_view extra,
                std::string_view extravalue,
                double v) {
  std::string_view l = r.line();
  check(l.starts_with(name));
  l.remove_prefix(name.size());
  if (!m.label.empty() || !extra.empty()) {
    check(l.starts_with('{'));
    l.remove_prefix(1);
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& label : m.label)
      want.emplace_back(label.name, replaced(label.value));
    if (!extra.empty())
      want.emplace_back(extra, extravalue);
    for (size_t i = 0; i < want.size(); i++) {
      std::string prefix = (i ? "," : "") + want[i].first + "=\"";
      check(l.starts_with(prefix));
      l.remove_prefix(prefix.size());
      std::string value;
      check(unescape(l, true, value));
      check(value == want[i].second);
    }
    check(l.starts_with('}'));
    l.remove_prefix(1);
  }
  check(l.starts_with(' '));
  check(isnumber(l.substr(1), v));
}

/// Reads family f back from r.
void readfamily(reader& r, const MetricFamily& f) {
  static const char* types[] = {"counter", "gauge", "summary", "unknown", "histogram"};
  std::string name = f.name;
  if (f.type == MetricType::Counter && name.ends_with("_total"))
    name.resize(name.size() - 6);
  check(r.line() == "# TYPE " + name + " " + types[static_cast<int>(f.type)]);
  for (const char* unit : {"_seconds", "_bytes"})
    if (name.ends_with(unit))
      check(r.line() == "# UNIT " + name + " " + (unit + 1));
  if (!f.help.empty()) {
    std::string_view l = r.line();
    std::string prefix = "# HELP " + name + " ", help;
    check(l.starts_with(prefix));
    l.remove_prefix(prefix.size());
    check(unescape(l, false, help));
    check(help == replaced(f.help));
  }
  for (const ClientMetric& m : f.metric) {
    switch (f.type) {
      case MetricType::Counter:
        readsample(r, name + "_total", m, "", "", m.counter.value);
        break;
      case MetricType::Gauge:
        readsample(r, name, m, "", "", m.gauge.value);
        break;
      case MetricType::Untyped:
        readsample(r, name, m, "", "", m.untyped.value);
        break;
      case MetricType::Summary:
        for (const auto& q : m.summary.quantile)
          readsample(r, name, m, "quantile", q.quantile == 1 ? "1.0" : "0.5", q.value);
        readsample(r, name + "_sum", m, "", "", m.summary.sample_sum);
        readsample(r, name + "_count", m, "", "", m.summary.sample_count);
        break;
      case MetricType::Histogram:
        readsample(r, name + "_bucket", m, "le", "1.0", m.histogram.bucket[0].cumulative_count);
        readsample(r, name + "_bucket", m, "le", "+Inf", m.histogram.sample_count);
        readsample(r, name + "_sum", m, "", "", m.histogram.sample_sum);
        readsample(r, name + "_count", m, "", "", m.histogram.sample_count);
        break;
    }
  }
}

/// Makes a family of index i from in: its type, a name of its own,
/// help, and samples with up to three labels of arbitrary values.
MetricFamily family(input& in, int i) {
  static const char* suffixes[] = {"", "_total", "_seconds", "_bytes_total"};
  MetricFamily f;
  f.type = static_cast<MetricType>(in.byte() % 5);
  f.name = {'m', static_cast<char>('0' + i)};
  f.name += suffixes[in.byte() % 4];
  f.help = in.text();
  for (int n = in.byte() % 4; n > 0; n--) {
    ClientMetric m;
    for (int l = in.byte() % 4, k = 0; k < l; k++)
      m.label.push_back({{'l', static_cast<char>('0' + k)}, in.text()});
    int v = in.byte();
    double value =
        values[v % (f.type == MetricType::Gauge || f.type == MetricType::Untyped ? std::size(values)
                                                                                 : nonnegative)];
    m.counter.value = m.gauge.value = m.untyped.value = value;
    m.summary = {static_cast<uint64_t>(v), value, {{0.5, value}, {1, value}}};
    m.histogram = {static_cast<uint64_t>(v) * 2, value, {{static_cast<uint64_t>(v), 1}}};
    f.metric.push_back(m);
  }
  return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  std::vector<MetricFamily> families;
  for (int i = 0; i < 8 && !in.rest.empty(); i++)
    families.push_back(family(in, i));
  std::string out = exposition::openmetrics(families);
  check(replaced(out) == out);  // valid UTF-8 throughout
  reader r{out};
  for (const MetricFamily& f : families)
    readfamily(r, f);
  check(r.rest == "# EOF\n");
  return 0;
}
