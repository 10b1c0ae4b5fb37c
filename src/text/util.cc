// Age text, whitespace collapse and line reading.
#include "text/util.h"

#include <cstring>

#include "text/clock.h"

std::string agetext(int64_t d) {
  if (d <= 0)
    return "0";
  int64_t days = d / 86400, hours = d % 86400 / 3600;
  int64_t mins = d % 3600 / 60, secs = d % 60;
  char buf[64];
  if (days)
    std::snprintf(buf, sizeof buf, "%lldd %lldh", (long long)days, (long long)hours);
  else if (hours)
    std::snprintf(buf, sizeof buf, "%lldh %lldm", (long long)hours, (long long)mins);
  else
    std::snprintf(buf, sizeof buf, "%lldm %llds", (long long)mins, (long long)secs);
  return buf;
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
