// Text as a screen or a page shows it.
#include "text/visible.h"

size_t utf8decode(std::string_view s, uint32_t& cp) {
  if (s.empty())
    return 0;
  unsigned char c = s[0];
  if (c < 0x80)
    return cp = c, 1;
  size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  if (c < 0xc2 || c > 0xf4 || s.size() < n)
    return 0;
  uint32_t v = c & (0xff >> (n + 1));
  for (size_t i = 1; i < n; i++) {
    unsigned char d = s[i];
    if ((d & 0xc0) != 0x80)
      return 0;
    v = v << 6 | (d & 0x3f);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || (v >= 0xd800 && v <= 0xdfff) || v > 0x10ffff)
    return 0;
  cp = v;
  return n;
}

bool ishidden(uint32_t cp) {
  return (cp & 0xfffe) == 0xfffe || (cp >= 0xfdd0 && cp <= 0xfdef) || cp == 0xad ||
         cp == 0x34f || cp == 0x61c || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff ||
         (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xe0000 && cp <= 0xe0fff);
}

size_t showchar(std::string_view s, std::string& out) {
  uint32_t cp = 0;
  size_t n = utf8decode(s, cp);
  if (n == 0)
    return out += "\xef\xbf\xbd", 1;
  if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0))
    out += '?';
  else if (ishidden(cp))
    out += "\xef\xbf\xbd";
  else
    out.append(s.substr(0, n));
  return n;
}
