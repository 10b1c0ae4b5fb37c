// Wall-clock reads, in one place so that tests can freeze them.
#pragma once

#include <sys/time.h>

#include <cstdint>

namespace text {

/// When not null, every clock read returns this moment instead.
extern const timeval* fixedclock;

/// Returns the current time in whole seconds since the epoch.
int64_t nowsec();

/// Returns the current time in seconds and microseconds.
timeval nowtv();

}  // namespace text
