// Fuzzes the placeholder expander: template, name and value from the input.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "text/fmt.h"

namespace {
/// Widest fill the target makes; a wider known width is only read.
constexpr size_t maxfill = 1 << 16;

/// Returns whether s is decimal digits (or none) of at most INT_MAX.
bool number(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  while (s.starts_with('0'))
    s.remove_prefix(1);
  return s.size() < 10 || (s.size() == 10 && s <= "2147483647");
}

/// Reads conv by the printf rules, written out plainly: "-", a width
/// without a leading zero, "." and a precision, each at most INT_MAX.
text::fmt_conv refconv(std::string_view conv) {
  text::fmt_conv c{0, SIZE_MAX, conv.starts_with('-'), false};
  std::string_view w = conv.substr(c.left), p;
  size_t dot = w.find('.');
  if (dot != w.npos) {
    p = w.substr(dot + 1);
    w = w.substr(0, dot);
  }
  if (!number(w) || w.starts_with('0') || !number(p))
    return c;
  c.width = w.empty() ? 0 : std::stoul(std::string(w));
  c.prec = dot == conv.npos ? SIZE_MAX : p.empty() ? 0 : std::stoul(std::string(p));
  c.known = true;
  return c;
}

/// Returns whether some marker of tmpl is followed by a width that a
/// known conversion might fill beyond maxfill, whatever the names: five
/// digits or more, since a name may begin with digits too.
bool widefill(std::string_view tmpl) {
  for (size_t i = tmpl.find('@'); i != tmpl.npos; i = tmpl.find('@', i + 1)) {
    std::string_view w = tmpl.substr(i + 1);
    if (w.starts_with('-'))
      w.remove_prefix(1);
    size_t n = 0;
    while (n < w.size() && w[n] >= '0' && w[n] <= '9')
      n++;
    if (n >= 5 && w[0] != '0')
      return true;
  }
  return false;
}

/// Expands tmpl for name the way the format is written down: each marker's
/// span runs to the next marker; the first name in it ends the placeholder.
/// Sets wide when a known width above maxfill was met.
std::string reference(std::string_view tmpl,
                      std::string_view name,
                      std::string_view value,
                      int& count,
                      bool& wide) {
  std::string out;
  count = 0;
  for (size_t i = 0; i < tmpl.size();) {
    size_t next = tmpl[i] == '@' ? tmpl.find('@', i + 1) : tmpl.npos;
    std::string_view span = tmpl.substr(i + 1, next == tmpl.npos ? tmpl.npos : next - i - 1);
    size_t q = tmpl[i] == '@' && !name.empty() ? span.find(name) : span.npos;
    if (q == span.npos) {
      out += tmpl[i++];
      continue;
    }
    text::fmt_conv c = refconv(span.substr(0, q)), got = text::fmtreadconv(span.substr(0, q));
    check(c.known == got.known);
    check(!c.known || (c.width == got.width && c.prec == got.prec && c.left == got.left));
    std::string v(c.known ? value.substr(0, c.prec) : value);
    wide = wide || (c.known && c.width > maxfill);
    if (c.known && v.size() < c.width && c.width <= maxfill)
      v.insert(c.left ? v.size() : 0, c.width - v.size(), ' ');
    out += v;
    i += 1 + q + name.size();
    count++;
  }
  return out;
}

/// Fills a plan of tmpl for the calls' names with their values, and a
/// fresh text alike; checks both give the same text.
void checkplan(std::string_view tmpl,
               const std::vector<std::pair<std::string_view, std::string_view>>& calls) {
  text::fmt_text fresh = text::makefmt(tmpl), plan = text::makefmt(tmpl);
  std::vector<std::string_view> values;
  for (const auto& [name, value] : calls) {
    text::fmtparse(plan, '@', name, "");
    fmtparse(fresh, '@', name, value);
    values.push_back(value);
  }
  std::string out;
  text::fmtfill(plan, values, out);
  check(out == text::fmtjoin(fresh));
}

/// Splits rest into names and values at its NULs, eight parts at most;
/// each name once.
std::vector<std::pair<std::string_view, std::string_view>> calls(std::string_view rest) {
  std::vector<std::string_view> parts;
  for (size_t p; parts.size() < 8 && (p = rest.find('\0')) != rest.npos; rest.remove_prefix(p + 1))
    parts.push_back(rest.substr(0, p));
  parts.push_back(rest);
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    bool seen = false;  // a name called twice finds nothing the second time
    for (const auto& [name, value] : out)
      seen = seen || name == parts[i];
    if (!seen)
      out.emplace_back(parts[i], parts[i + 1]);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\0'), b = a == in.npos ? in.npos : in.find('\0', a + 1);
  if (b == in.npos)
    return 0;
  std::string_view tmpl = in.substr(0, a), name = in.substr(a + 1, b - a - 1),
                   value = in.substr(b + 1);
  text::fmtreadconv(tmpl);  // any text, digits of any length, reads safely
  bool wide = false;
  int want = 0;
  std::string expected = reference(tmpl, name, value, want, wide);
  if (wide || name.find('@') != name.npos)
    return 0;  // a fill too big to make here; a name the callers never pass
  text::fmt_text t = text::makefmt(tmpl);
  int n = text::fmtparse(t, '@', name, value);
  std::string once = text::fmtjoin(t);
  check(n == want);
  check(once == expected);
  // Values are data: a second call for the same name finds nothing.
  check(fmtparse(t, '@', name, "other") == 0);
  check(fmtjoin(t) == once);
  auto c = calls(in.substr(b + 1));
  if (!c.empty() && !widefill(tmpl))
    checkplan(tmpl, c);
  return 0;
}
