// Preloaded into the report: opening the hidden-directory list fails with
// the errno in WHOSON_OPEN_ERRNO, as when the process or the system is out
// of file descriptors.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
/// Returns whether opening path must fail, setting errno if so.
bool refuse(const char* path) {
  const char* err = std::getenv("WHOSON_OPEN_ERRNO");
  if (!err || std::strcmp(path, "/ftp-data/misc/telk-hiddendirs.txt") != 0)
    return false;
  errno = std::atoi(err);
  return true;
}
}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  using fopenfn = FILE* (*)(const char*, const char*);
  static fopenfn real = reinterpret_cast<fopenfn>(dlsym(RTLD_NEXT, "fopen"));
  return refuse(path) ? nullptr : real(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  using fopenfn = FILE* (*)(const char*, const char*);
  static fopenfn real = reinterpret_cast<fopenfn>(dlsym(RTLD_NEXT, "fopen64"));
  return refuse(path) ? nullptr : real(path, mode);
}
