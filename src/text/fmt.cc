// Placeholder expansion over runs of template and inserted text.
#include "text/fmt.h"

#include <cstdint>

namespace {
/// Reads decimal digits at conv[i...], saturating; advances i.
size_t digits(std::string_view conv, size_t& i) {
  size_t n = 0;
  for (; i < conv.size() && conv[i] >= '0' && conv[i] <= '9'; i++)
    n = n > SIZE_MAX / 10 - 1 ? SIZE_MAX : n * 10 + (conv[i] - '0');
  return n;
}

/// Pushes one template run unless it is empty.
void pushtemplate(std::vector<fmt_run>& runs, std::string_view s) {
  if (!s.empty())
    runs.push_back({std::string(s), false});
}

/// Expands one template run into out; returns the placeholders replaced.
int expandrun(std::string_view s, char marker, std::string_view name,
              std::string_view value, std::vector<fmt_run>& out) {
  int count = 0;
  size_t start = 0, m = s.find(marker);
  while (m != std::string_view::npos) {
    size_t end = s.find(marker, m + 1);
    std::string_view span = s.substr(m + 1, end == s.npos ? s.npos : end - m - 1);
    size_t q = span.find(name);
    if (q == span.npos) {
      m = end;
      continue;
    }
    pushtemplate(out, s.substr(start, m - start));
    out.push_back({fmtconvert(span.substr(0, q), value), true});
    count++;
    start = m + 1 + q + name.size();
    m = s.find(marker, start);
  }
  pushtemplate(out, s.substr(start));
  return count;
}
}  // namespace

fmt_text makefmt(std::string_view tmpl) {
  return fmt_text{{{std::string(tmpl), false}}};
}

std::string fmtconvert(std::string_view conv, std::string_view value) {
  size_t i = 0;
  bool left = i < conv.size() && conv[i] == '-';
  if (left)
    i++;
  size_t width = digits(conv, i), prec = SIZE_MAX;
  if (i < conv.size() && conv[i] == '.') {
    i++;
    prec = digits(conv, i);
  }
  if (i != conv.size())
    return std::string(value);  // not a form we know: the value unchanged
  std::string_view v = value.substr(0, prec);
  if (v.size() >= width)
    return std::string(v);
  std::string out(width, ' ');
  v.copy(out.data() + (left ? 0 : width - v.size()), v.size());
  return out;
}

int fmtparse(fmt_text& text, char marker, std::string_view name,
             std::string_view value) {
  if (name.empty() || name.find(marker) != name.npos)
    return 0;
  int count = 0;
  std::vector<fmt_run> runs;
  runs.reserve(text.runs.size() + 2);
  for (fmt_run& r : text.runs) {
    if (r.inserted || r.text.find(marker) == std::string::npos)
      runs.push_back(std::move(r));
    else
      count += expandrun(r.text, marker, name, value, runs);
  }
  text.runs = std::move(runs);
  return count;
}

void fmtjoin(const fmt_text& text, std::string& out) {
  for (const fmt_run& r : text.runs)
    out += r.text;
}

std::string fmtjoin(const fmt_text& text) {
  std::string out;
  fmtjoin(text, out);
  return out;
}
