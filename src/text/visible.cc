// Text as a screen or a page shows it.
#include "text/visible.h"

#include "text/util.h"

namespace {
const char fffd[] = "\xef\xbf\xbd";
}  // namespace

size_t utf8decode(std::string_view s, uint32_t& cp) {
  if (s.empty())
    return 0;
  auto at = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  if (c < 0xc2 || c > 0xf4 || s.size() < n)
    return 0;
  cp = c & (0x7f >> n);
  for (size_t i = 1; i < n; i++) {
    if ((at(i) & 0xc0) != 0x80)
      return 0;
    cp = cp << 6 | (at(i) & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (cp >= 0xd800 && cp <= 0xdfff) || (n == 4 && cp < 0x10000) ||
      cp > 0x10ffff)
    return 0;  // overlong, a surrogate, or beyond U+10FFFF
  return n;
}

bool ishidden(uint32_t cp) {
  if ((cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe)
    return true;  // a noncharacter
  static const struct {
    uint32_t first, last;
  } ranges[] = {
      // Default_Ignorable_Code_Point in Unicode 15's DerivedCoreProperties,
      // and the line and paragraph separators.
      {0x00ad, 0x00ad},   {0x034f, 0x034f}, {0x061c, 0x061c},   {0x115f, 0x1160},
      {0x17b4, 0x17b5},   {0x180b, 0x180f}, {0x200b, 0x200f},   {0x2028, 0x202e},
      {0x2060, 0x206f},   {0x3164, 0x3164}, {0xfe00, 0xfe0f},   {0xfeff, 0xfeff},
      {0xffa0, 0xffa0},   {0xfff0, 0xfff8}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
      {0xe0000, 0xe0fff},
  };
  for (const auto& r : ranges)
    if (cp >= r.first && cp <= r.last)
      return true;
  return false;
}

size_t showchar(std::string_view s, std::string& out) {
  uint32_t cp = 0;
  size_t n = utf8decode(s, cp);
  if (n == 0)
    out += fffd;  // a byte that begins no character
  else if (cp < 0x80 && !iscontrolbyte(cp))
    out += static_cast<char>(cp);
  else if (cp < 0xa0)
    out += '?';  // a control character, C1 ones too
  else if (ishidden(cp))
    out += fffd;
  else
    out.append(s.substr(0, n));
  return n ? n : 1;
}

void visibletext(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size();)
    i += showchar(s.substr(i), out);
}
