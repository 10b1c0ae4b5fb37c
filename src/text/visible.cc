// Text as a screen or a page shows it.
#include "text/visible.h"

#include "text/util.h"

namespace text {

namespace {
const char fffd[] = "\xef\xbf\xbd";
}  // namespace

int utf8next(std::string_view s, uint32_t& cp) {
  auto at = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c < 0xc2 || c > 0xf4)
    return -1;
  int n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  // The second byte's range: narrower after E0, ED, F0 and F4, which
  // would otherwise begin overlong forms, surrogates or code points
  // beyond U+10FFFF.
  unsigned char lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
  uint32_t v = c & (0x7f >> n);
  for (int i = 1; i < n; i++) {
    if (static_cast<size_t>(i) >= s.size() || at(i) < (i == 1 ? lo : 0x80) ||
        at(i) > (i == 1 ? hi : 0xbf))
      return -i;
    v = v << 6 | (at(i) & 0x3f);
  }
  cp = v;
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

}  // namespace text
