// Age text, whitespace collapse, line and file reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace text {

/// Returns the age of time stamp t: "0", "%dd %dh", "%dh %dm" or "%dm %ds".
std::string makeage(int32_t t);

/// Returns the age text of d seconds.
std::string agetext(int64_t d);

/// Writes v in decimal at buf (20 bytes at most); returns its length.
size_t putuint(uint64_t v, char* buf);

/// Writes x as printf's "%.1f" would in the C locale; returns its length.
/// buf holds at least 512 bytes (the longest double takes 312).
size_t putfixed1(double x, char* buf);

/// Collapses whitespace runs in s to single blanks, in place; returns s.
char* trim(char* s);

/// Reads one line of at most size-1 bytes, cut at its first CR or LF;
/// returns buf, or null at end of file or on a read error.
char* fgetsnolfs(char* buf, int size, FILE* stream);

/// Reads the regular file at path whole into out; returns 0, or the errno
/// of the failure (EISDIR for a directory, EINVAL for no regular file).
int readfile(const char* path, std::string& out);

/// Returns whether c is whitespace in the POSIX locale.
inline bool isblankbyte(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Returns whether c is a control byte: below 32, or 127.
inline bool iscontrolbyte(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

/// Shows every control byte of s[0..n) as "?", in place.
void clean(char* s, size_t n);

/// Returns whether c is printable in the POSIX locale (32 to 126).
inline bool isprintbyte(unsigned char c) {
  return c >= 32 && c <= 126;
}

/// Returns c folded to lower case, for the ASCII letters alone.
inline unsigned char lowerbyte(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

/// Returns whether s begins with prefix, ASCII letters in either case.
inline bool caseprefix(std::string_view prefix, std::string_view s) {
  if (s.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (lowerbyte(prefix[i]) != lowerbyte(s[i]))
      return false;
  return true;
}

}  // namespace text
