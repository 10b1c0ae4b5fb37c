// Wall-clock reads.
#include "text/clock.h"

#include <ctime>

namespace text {

const timeval* fixedclock = nullptr;

int64_t nowsec() {
  if (fixedclock)
    return fixedclock->tv_sec;
  return std::time(nullptr);
}

timeval nowtv() {
  if (fixedclock)
    return *fixedclock;
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv;
}

}  // namespace text
