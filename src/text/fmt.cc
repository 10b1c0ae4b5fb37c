// Placeholder expansion over the pieces of a template.
#include "text/fmt.h"

#include <climits>

namespace text {

namespace {
/// Reads the decimal digits at conv[i...] into n and advances i; false
/// when the number is above INT_MAX, which printf does not take.
bool digits(std::string_view conv, size_t& i, size_t& n) {
  n = 0;
  for (; i < conv.size() && conv[i] >= '0' && conv[i] <= '9'; i++) {
    n = n * 10 + (conv[i] - '0');
    if (n > INT_MAX)
      return false;
  }
  return true;
}

/// Adds the piece of t's template from at to end.
void addpiece(fmt_text& t, size_t at, size_t end, bool filled) {
  t.pieces.push_back({at, end, at, -1, {0, SIZE_MAX, false, false}, {}, filled});
}

/// Splits t's template at each marker: the text before the first marker,
/// already filled with nothing, then one piece per marker.
void split(fmt_text& t, char marker) {
  std::string_view s = t.tmpl;
  t.marker = marker;
  t.pieces.clear();
  size_t m = s.find(marker);
  addpiece(t, 0, m == s.npos ? s.size() : m, true);
  while (m != s.npos) {
    size_t next = s.find(marker, m + 1);
    addpiece(t, m, next == s.npos ? s.size() : next, false);
    m = next;
  }
}

/// Appends value to out, cut and filled by c.
void put(const fmt_conv& c, std::string_view value, std::string& out) {
  if (c.known && value.size() > c.prec)
    value = value.substr(0, c.prec);
  size_t pad = c.known && value.size() < c.width ? c.width - value.size() : 0;
  size_t at = out.size();
  out.resize(at + pad + value.size(), ' ');
  value.copy(out.data() + at + (c.left ? 0 : pad), value.size());
}
}  // namespace

fmt_text makefmt(std::string_view tmpl) {
  fmt_text t;
  t.tmpl = tmpl;
  return t;
}

fmt_text fmtplan(std::string_view tmpl, std::span<const std::string_view> names) {
  fmt_text t = makefmt(tmpl);
  for (std::string_view name : names)
    fmtparse(t, '@', name, "");
  return t;
}

fmt_conv fmtreadconv(std::string_view conv) {
  fmt_conv c{0, SIZE_MAX, false, false};
  size_t i = 0;
  c.left = !conv.empty() && conv[0] == '-';
  i += c.left;
  if (i < conv.size() && conv[i] == '0')
    return c;  // printf's "0" flag, not a width
  if (!digits(conv, i, c.width))
    return c;
  if (i < conv.size() && conv[i] == '.' && !digits(conv, ++i, c.prec))
    return c;
  c.known = i == conv.size();
  return c;
}

int fmtparse(fmt_text& text, char marker, std::string_view name, std::string_view value) {
  int call = text.calls++;
  if (name.empty() || name.find(marker) != name.npos)
    return 0;
  if (text.pieces.empty())
    split(text, marker);
  else if (marker != text.marker)
    return 0;  // every call on a text passes the same marker
  int count = 0;
  std::string_view tmpl = text.tmpl;
  for (fmt_piece& p : text.pieces) {
    if (p.filled)
      continue;
    std::string_view span = tmpl.substr(p.at + 1, p.end - p.at - 1);
    size_t q = span.find(name);
    if (q == span.npos)
      continue;
    p.rest = p.at + 1 + q + name.size();
    p.conv = fmtreadconv(span.substr(0, q));
    p.call = call;
    p.filled = true;
    put(p.conv, value, p.value);
    count++;
  }
  return count;
}

void fmtfill(const fmt_text& plan, std::span<const std::string_view> values, std::string& out) {
  if (plan.pieces.empty())
    out += plan.tmpl;  // no call has split it
  for (const fmt_piece& p : plan.pieces) {
    if (p.call >= 0 && static_cast<size_t>(p.call) < values.size())
      put(p.conv, values[p.call], out);
    else
      out += p.value;
    out.append(plan.tmpl, p.rest, p.end - p.rest);
  }
}

void fmtjoin(const fmt_text& text, std::string& out) {
  fmtfill(text, {}, out);
}

std::string fmtjoin(const fmt_text& text) {
  std::string out;
  fmtjoin(text, out);
  return out;
}

}  // namespace text
