// Age text, whitespace collapse and line reading.
#include "text/util.h"

#include <charconv>
#include <cstring>

#include "text/clock.h"

size_t putuint(uint64_t v, char* buf) {
  return std::to_chars(buf, buf + 20, v).ptr - buf;
}

size_t putfixed1(double x, char* buf) {
  // Exactly what printf's "%.1f" gives in the C locale.
  return std::to_chars(buf, buf + 512, x, std::chars_format::fixed, 1).ptr - buf;
}

std::string agetext(int64_t d) {
  if (d <= 0)
    return "0";
  uint64_t days = d / 86400, hours = d % 86400 / 3600;
  uint64_t mins = d % 3600 / 60, secs = d % 60;
  const char* units = days ? "dh" : hours ? "hm" : "ms";
  uint64_t a = days ? days : hours ? hours : mins;
  uint64_t b = days ? hours : hours ? mins : secs;
  char buf[48];
  size_t n = putuint(a, buf);
  buf[n++] = units[0];
  buf[n++] = ' ';
  n += putuint(b, buf + n);
  buf[n++] = units[1];
  return std::string(buf, n);
}

std::string makeage(int32_t t) {
  return agetext(nowsec() - int64_t{t});
}

char* trim(char* s) {
  if (!s)
    return s;
  char *r = s, *w = s;
  while (*r) {
    while (*r && isblankbyte(*r))
      r++;
    if (*r && w != s)
      *w++ = ' ';
    while (*r && !isblankbyte(*r))
      *w++ = *r++;
  }
  *w = '\0';
  return s;
}

char* fgetsnolfs(char* buf, int size, FILE* stream) {
  if (!std::fgets(buf, size, stream))
    return nullptr;
  buf[std::strcspn(buf, "\r\n")] = '\0';
  return buf;
}
