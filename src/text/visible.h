// Text as a screen or a page shows it: every character that shows nothing,
// or is no character at all, made visible as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

/// Decodes the well-formed UTF-8 sequence at the start of s (not empty)
/// into cp and returns its length. Where s starts with none (an overlong
/// form, a surrogate, beyond U+10FFFF, cut short) it returns the length
/// of the maximal invalid subpart there as a negative number: Unicode's
/// unit of one U+FFFD each.
int utf8next(std::string_view s, uint32_t& cp);

/// Decodes the well-formed UTF-8 sequence at the start of s into cp;
/// returns its length, or 0 when s starts with none (or is empty).
inline size_t utf8decode(std::string_view s, uint32_t& cp) {
  int n = s.empty() ? 0 : utf8next(s, cp);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

/// Returns whether cp is a noncharacter (U+FDD0 to U+FDEF, and the last
/// two of every plane) or a code point that a renderer shows as nothing:
/// Unicode's default-ignorable ones (the soft hyphen, zero-width spaces
/// and joiners, bidi marks, embeddings and isolates, the BOM, Hangul
/// fillers, variation selectors, tag characters) and the line and
/// paragraph separators. Such a code point in a name could hide that two
/// names differ.
bool ishidden(uint32_t cp);

/// Appends the character at the start of s (not empty) as it is shown and
/// returns the bytes it took: a control character (C0, DEL, C1) as "?",
/// as the report shows it; a hidden code point as U+FFFD; a byte that
/// starts no character as U+FFFD for that byte alone; others unchanged.
size_t showchar(std::string_view s, std::string& out);

/// Appends s to out one character at a time as showchar shows them.
void visibletext(std::string_view s, std::string& out);

}  // namespace text
