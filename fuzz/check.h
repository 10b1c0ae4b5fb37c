// Property checks for the fuzz targets: a failed check aborts with a note.
#pragma once

#include <cstdio>
#include <cstdlib>

#define check(cond)                                                                 \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
