// A session's action worded as people read it, for the page and the live
// view alike.
#pragma once

#include <sys/time.h>

#include <string>

#include "reading/session.h"

/// Returns n bytes as people read them: "512 B", "1.0 KiB", "1.0 MiB".
std::string humansize(double n);

/// Returns the action text of s as of now, a transfer's whole file name,
/// its size and rate as people read them ("Put: a.zip (1.0 MiB at
/// 256.0 KiB/s)"), and sets d to what the text shows.
std::string actiontext(const session& s, timeval now, doing& d);
