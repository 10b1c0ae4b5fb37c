// Text as a screen or a page shows it: every character that shows
// nothing, or is no character at all, made visible as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Decodes the well-formed UTF-8 sequence at the start of s into cp;
/// returns its length, or 0 when s starts with none.
size_t utf8decode(std::string_view s, uint32_t& cp);

/// Returns whether cp is a noncharacter or a code point that shows as
/// nothing (zero-width characters, bidi marks and controls, the BOM, tag
/// characters, the line and paragraph separators).
bool ishidden(uint32_t cp);

/// Appends the character at the start of s (not empty) as it is shown and
/// returns the bytes it took: a control character as "?", a hidden code
/// point or a byte that starts no character as U+FFFD.
size_t showchar(std::string_view s, std::string& out);
