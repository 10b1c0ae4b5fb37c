// Age text, whitespace collapse, line and file reading.
#include "text/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/clock.h"

namespace text {

size_t putuint(uint64_t v, char* buf) {
  return std::to_chars(buf, buf + 20, v).ptr - buf;
}

size_t putfixed1(double x, char* buf) {
  // printf's "%.1f" costs a transfer entry a third of what the rest of
  // the report adds to it: 7 of 230 million instructions at 10,000 slots
  // (callgrind; std::to_chars instead adds half a megabyte of pages).
  // In a 64-bit mantissa x * 10 is exact, so rounding it half to even
  // gives what printf gives; elsewhere, and for huge or odd values, ask
  // printf itself.
  long double y = static_cast<long double>(x) * 10;
  if (std::numeric_limits<long double>::digits < 64 || !(y > -1e18L && y < 1e18L))
    return std::max(std::snprintf(buf, 512, "%.1f", x), 0);
  bool neg = std::signbit(x);
  if (neg)
    y = -y;
  uint64_t q = static_cast<uint64_t>(y);
  long double frac = y - q;
  if (frac > 0.5L || (frac == 0.5L && q % 2))
    q++;
  size_t n = 0;
  if (neg)
    buf[n++] = '-';
  n += putuint(q / 10, buf + n);
  buf[n++] = '.';
  buf[n++] = static_cast<char>('0' + q % 10);
  return n;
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

int readfile(const char* path, std::string& out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return errno;
  struct stat st;
  int err = fstat(fd, &st) != 0   ? errno
            : S_ISREG(st.st_mode) ? 0
            : S_ISDIR(st.st_mode) ? EISDIR
                                  : EINVAL;
  char buf[8192];
  out.clear();
  for (ssize_t n; !err && (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno != EINTR)
      err = errno;
    else if (n > 0)
      out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return err;
}

void clean(char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (iscontrolbyte(s[i]))
      s[i] = '?';
}

}  // namespace text
