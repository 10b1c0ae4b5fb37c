// The files the web configuration names.
#include "web/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace web {

namespace {
/// Returns the stamp that st gives.
stamp fromstat(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

/// Reads up to cap + 1 bytes of fd into out; returns 0 or the errno.
int readall(int fd, size_t cap, std::string& out) {
  char buf[65536];
  out.clear();
  while (out.size() <= cap) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0)
      return 0;
    if (n < 0 && errno != EINTR)
      return errno;
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}
}  // namespace

bool stamp::operator==(const stamp& o) const {
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) &&
         same(ctime, o.ctime);
}

stamp stampof(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? fromstat(st) : stamp{};
}

std::string readcapped(const std::string& path, size_t cap, std::string& out, stamp& s) {
  out.clear();
  s = stampof(path);
  // O_NONBLOCK: opening a FIFO with no writer, or a device, does not wait.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd == -1)
    return std::strerror(errno);
  struct stat st;
  std::string why;
  if (fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (s = fromstat(st); !S_ISREG(st.st_mode))
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
  else if (static_cast<size_t>(st.st_size) > cap)
    why = "larger than " + std::to_string(cap >> 20) + " MiB";
  else if (int err = readall(fd, cap, out))
    why = std::strerror(err);
  else if (out.size() > cap)
    why = "larger than " + std::to_string(cap >> 20) + " MiB";
  close(fd);
  if (!why.empty())
    out.clear();
  return why;
}

}  // namespace web
