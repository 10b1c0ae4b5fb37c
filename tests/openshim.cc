// Preloaded into the report: opening the hidden-directory list fails with
// the errno in WHOSON_OPEN_ERRNO, as when the process or the system is out
// of file descriptors. Preloaded into the exporter: opening the file named
// by WHOSON_STALL_OPEN never returns, as on a network filesystem whose
// server went away, or returns after WHOSON_STALL_OPEN_MS milliseconds
// when that is set, as on one that is slow. Preloaded into any reader:
// each open of the file named by WHOSON_COUNT_OPENS adds a line to the
// file named by WHOSON_OPEN_LOG.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
/// Returns whether opening path must fail, setting errno if so; never
/// returns when it must stall.
bool refuse(const char* path) {
  const char* stall = std::getenv("WHOSON_STALL_OPEN");
  const char* ms = std::getenv("WHOSON_STALL_OPEN_MS");
  if (stall && std::strcmp(path, stall) == 0 && ms)
    usleep(static_cast<useconds_t>(std::atol(ms) * 1000));
  while (stall && std::strcmp(path, stall) == 0 && !ms)
    pause();
  const char* err = std::getenv("WHOSON_OPEN_ERRNO");
  if (!err || std::strcmp(path, "/ftp-data/misc/telk-hiddendirs.txt") != 0)
    return false;
  errno = std::atoi(err);
  return true;
}

using openfn = int (*)(const char*, int, ...);

/// Adds a line to the log when path is the file whose opens are counted.
void countopen(const char* path) {
  const char* counted = std::getenv("WHOSON_COUNT_OPENS");
  const char* log = std::getenv("WHOSON_OPEN_LOG");
  if (!counted || !log || std::strcmp(path, counted) != 0)
    return;
  auto real = reinterpret_cast<openfn>(dlsym(RTLD_NEXT, "open"));
  int fd = real(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd != -1) {
    ssize_t n = write(fd, "open\n", 5);
    (void)n;
    close(fd);
  }
}

/// Opens path through the real call named name, unless it must fail.
int shimopen(const char* name, const char* path, int flags, va_list ap) {
  mode_t mode = flags & (O_CREAT | O_TMPFILE) ? va_arg(ap, mode_t) : 0;
  if (refuse(path))
    return -1;
  countopen(path);
  return reinterpret_cast<openfn>(dlsym(RTLD_NEXT, name))(path, flags, mode);
}
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = shimopen("open", path, flags, ap);
  va_end(ap);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = shimopen("open64", path, flags, ap);
  va_end(ap);
  return fd;
}
