// Texts as the terminal shows them.
#include "whoson-top/termtext.h"

#include <cwchar>

#include "text/visible.h"

namespace top {

namespace {
const char fffd[] = "\xef\xbf\xbd";

/// Returns the columns of code point cp in the locale; -1 for none.
int cpwidth(uint32_t cp) {
  return wcwidth(static_cast<wchar_t>(cp));
}

/// Returns whether c is printable ASCII, which shows as itself in one
/// column.
bool plainbyte(char c) {
  return c >= 0x20 && c < 0x7f;
}

/// Returns the length of the run of printable ASCII at the start of s.
size_t plainrun(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && plainbyte(s[n]))
    n++;
  return n;
}
}  // namespace

// Printable ASCII is taken in runs, without the per-character calls: the
// screen's refresh of 10,000 slots took 241 million instructions with
// them, and whoson-export's JSON 176 (callgrind; docs/performance.md).
void screentext(std::string_view s, bool utf8, std::string& out) {
  std::string c;
  for (size_t i = 0; i < s.size();) {
    if (size_t n = plainrun(s.substr(i)); n) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    c.clear();
    i += text::showchar(s.substr(i), c);
    uint32_t cp = 0;
    text::utf8decode(c, cp);
    if (cp < 0x80)
      out += c;
    else if (!utf8)
      out += '?';
    else if (cpwidth(cp) < 0)
      out += fffd;
    else
      out += c;
  }
}

int columns(std::string_view shown) {
  int n = 0;
  uint32_t cp;
  for (size_t i = 0, k; i < shown.size(); i += k ? k : 1) {
    if ((k = plainrun(shown.substr(i))) != 0) {
      n += static_cast<int>(k);
      continue;
    }
    if ((k = text::utf8decode(shown.substr(i), cp)) != 0 && cpwidth(cp) > 0)
      n += cpwidth(cp);
  }
  return n;
}

void putcell(std::string_view shown, int cols, std::string& out) {
  if (cols <= 0)
    return;
  int width = columns(shown);
  int room = width <= cols ? cols : cols - 1;  // one column left for the "~"
  int used = 0;
  uint32_t cp;
  for (size_t i = 0, k; i < shown.size(); i += k) {
    k = text::utf8decode(shown.substr(i), cp);
    if (k == 0)
      break;  // screentext makes none of these
    int w = cpwidth(cp) > 0 ? cpwidth(cp) : 0;
    if (used + w > room)
      break;
    out.append(shown.substr(i, k));
    used += w;
  }
  if (width > cols) {
    out.append(static_cast<size_t>(room - used), ' ');
    out += '~';
    return;
  }
  out.append(static_cast<size_t>(cols - used), ' ');
}

}  // namespace top
