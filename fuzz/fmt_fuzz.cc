// Fuzzes the placeholder expander: template, name and value from the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
      fmt_text rest = makefmt(r.text);
      check(fmtparse(rest, '@', name, "x") == 0);  // nothing of name is left
    }
  // Values are data: a second call for the same name finds nothing.
  check(fmtparse(t, '@', name, "other") == 0);
  check(fmtjoin(t) == once);
  return 0;
}
