// Fuzzes the placeholder expander: template, name and value from the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "text/fmt.h"

namespace {
/// Returns whether s holds a run of more than five digits (a huge width).
bool hugewidth(std::string_view s) {
  int run = 0;
  for (char c : s) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 5)
      return true;
  }
  return false;
}

/// Returns the number of inserted runs of t.
size_t inserted(const fmt_text& t) {
  size_t n = 0;
  for (const fmt_run& r : t.runs)
    n += r.inserted;
  return n;
}
/// Fills t from tmpl with calls for names, and the same on a fresh text;
/// checks both give the same text and counts.
void fillboth(fmt_text& t, std::string_view tmpl,
              const std::vector<std::pair<std::string_view, std::string_view>>& calls) {
  fmtreset(t, tmpl);
  fmt_text fresh = makefmt(tmpl);
  for (const auto& [name, value] : calls)
    check(fmtparse(t, '@', name, value) == fmtparse(fresh, '@', name, value));
  check(fmtjoin(t) == fmtjoin(fresh));
}

/// Refills one text with the same names, fewer, and others: it must always
/// give what a fresh text gives. rest holds names and values, NUL-parted.
void checkrefills(std::string_view tmpl, std::string_view rest) {
  std::vector<std::string_view> parts;
  for (size_t p; parts.size() < 8 && (p = rest.find('\0')) != rest.npos; rest.remove_prefix(p + 1))
    parts.push_back(rest.substr(0, p));
  parts.push_back(rest);
  std::vector<std::pair<std::string_view, std::string_view>> calls, other, shorter;
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    calls.emplace_back(parts[i], parts[i + 1]);
  if (calls.empty())
    return;
  for (auto [name, value] : calls)
    other.emplace_back(name, value.substr(value.size() / 2));
  shorter.assign(calls.begin(), calls.end() - 1);
  fmt_text t;
  fillboth(t, tmpl, calls);
  fillboth(t, tmpl, other);    // the same names: a replay
  fillboth(t, tmpl, shorter);  // fewer calls
  std::swap(other.front(), other.back());
  fillboth(t, tmpl, other);    // another order
  fillboth(t, tmpl, calls);
  fillboth(t, "x@", calls);    // another template
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\0'), b = a == in.npos ? in.npos : in.find('\0', a + 1);
  if (b == in.npos)
    return 0;
  std::string_view tmpl = in.substr(0, a), name = in.substr(a + 1, b - a - 1),
                   value = in.substr(b + 1);
  if (hugewidth(tmpl))
    return 0;
  fmt_text t = makefmt(tmpl);
  int n = fmtparse(t, '@', name, value);
  std::string once = fmtjoin(t);
  check(n >= 0);
  check(inserted(t) == static_cast<size_t>(n));
  check(n != 0 || once == tmpl);
  for (const fmt_run& r : t.runs)
    if (!r.inserted) {
      fmt_text rest = makefmt(fmtrun(t, r));
      check(fmtparse(rest, '@', name, "x") == 0);  // nothing of name is left
    }
  // Values are data: a second call for the same name finds nothing.
  check(fmtparse(t, '@', name, "other") == 0);
  check(fmtjoin(t) == once);
  checkrefills(tmpl, in.substr(b + 1));
  return 0;
}
