// Fuzzes the page's text escaping: for any bytes its output is valid
// UTF-8 with no markup character, control character, noncharacter or code
// point that shows nothing, and it equals a plain reading of the rules, one
// code point at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "text/htmltext.h"

namespace {
const std::string fffd = "\xef\xbf\xbd";

/// Decodes the code point at the start of s into cp; returns its length,
/// or 0 when s starts with no well-formed UTF-8 sequence (RFC 3629).
size_t decode(std::string_view s, uint32_t& cp) {
  auto b = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t n = b(0) < 0x80         ? 1
             : (b(0) >> 5) == 6  ? 2
             : (b(0) >> 4) == 14 ? 3
             : (b(0) >> 3) == 30 ? 4
                                 : 0;
  if (n == 0 || s.size() < n)
    return 0;
  cp = n == 1 ? b(0) : b(0) & (0x7f >> n);
  for (size_t i = 1; i < n; i++) {
    if ((b(i) & 0xc0) != 0x80)
      return 0;
    cp = cp << 6 | (b(i) & 0x3f);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

/// Returns whether cp is a noncharacter, a default-ignorable code point
/// (DerivedCoreProperties.txt) or the line or paragraph separator.
bool hidden(uint32_t cp) {
  if ((cp >= 0xfdd0 && cp <= 0xfdef) || cp % 0x10000 >= 0xfffe)
    return true;
  for (uint32_t one : {0xadu, 0x34fu, 0x61cu, 0x3164u, 0xfeffu, 0xffa0u})
    if (cp == one)
      return true;
  return (cp >= 0x115f && cp <= 0x1160) || (cp >= 0x17b4 && cp <= 0x17b5) ||
         (cp >= 0x180b && cp <= 0x180f) || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x206f) ||
         (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xfff0 && cp <= 0xfff8) ||
         (cp >= 0x1bca0 && cp <= 0x1bca3) || (cp >= 0x1d173 && cp <= 0x1d17a) ||
         (cp >= 0xe0000 && cp <= 0xe0fff);
}

/// The escaping, a code point at a time; a byte that starts no code point
/// is U+FFFD.
std::string reference(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = decode(s.substr(i), cp);
    if (n == 0) {
      out += fffd;
      i++;
      continue;
    }
    if (cp == '&')
      out += "&amp;";
    else if (cp == '<')
      out += "&lt;";
    else if (cp == '>')
      out += "&gt;";
    else if (cp == '"')
      out += "&quot;";
    else if (cp == '\'')
      out += "&#39;";
    else if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f))
      out += '?';
    else if (hidden(cp))
      out += fffd;
    else
      out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

/// Checks that out is well-formed UTF-8 that a browser shows as text only.
void checktext(std::string_view out) {
  for (size_t i = 0; i < out.size();) {
    uint32_t cp = 0;
    size_t n = decode(out.substr(i), cp);
    check(n != 0);
    check(cp != '<' && cp != '>' && cp != '"' && cp != '\'');
    check(cp >= 0x20 && (cp < 0x7f || cp > 0x9f));
    check(!hidden(cp));
    if (cp == '&') {
      std::string_view rest = out.substr(i);
      check(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
            rest.starts_with("&quot;") || rest.starts_with("&#39;"));
    }
    i += n;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out;
  text::htmltext(in, out);
  checktext(out);
  check(out == reference(in));
  return 0;
}
