// Where the export writes: standard output, or a file replaced atomically.
#include "export/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool openout(output& o, const std::string& path) {
  if (path.empty()) {
    o.f = stdout;
    return true;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == path.npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == path.npos ? path : path.substr(slash + 1);
  std::string tmp = dir + "." + base + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd == -1)
    return false;
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);  // as a file made anew; mkstemp's 0600 would hide it
  o.f = fdopen(fd, "w");
  if (!o.f) {
    int err = errno;
    close(fd);
    unlink(tmp.c_str());
    errno = err;
    return false;
  }
  o.path = path;
  o.tmp = tmp;
  return true;
}

bool closeout(output& o) {
  bool ok = std::fflush(o.f) == 0 && !std::ferror(o.f);
  if (o.tmp.empty())
    return ok;
  ok = ok && fsync(fileno(o.f)) == 0;
  int err = errno;
  ok = std::fclose(o.f) == 0 && ok;
  o.f = nullptr;
  if (ok && std::rename(o.tmp.c_str(), o.path.c_str()) == 0)
    return true;
  err = ok ? errno : err;
  unlink(o.tmp.c_str());
  errno = err;
  return false;
}

void dropout(output& o) {
  if (o.tmp.empty())
    return;
  if (o.f)
    std::fclose(o.f);
  o.f = nullptr;
  unlink(o.tmp.c_str());
}
