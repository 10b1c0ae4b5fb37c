// Where the export writes: standard output, or a file replaced atomically.
#include "whoson-export/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
/// The temporary file to remove when a signal ends the program, or null.
const char* volatile cleanup = nullptr;

/// Removes the temporary file, then ends the program by the same signal.
void onsignal(int sig) {
  if (cleanup)
    unlink(cleanup);
  std::signal(sig, SIG_DFL);
  raise(sig);
}

/// Blocks (or, with on false, unblocks) the signals that remove a
/// temporary file, so that cleanup changes with the file.
void holdsignals(bool on) {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&s, sig);
  sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &s, nullptr);
}

/// Catches the signals that end a cron job or a timer's run, but those
/// that the caller ignores (nohup's SIGHUP).
void catchsignals() {
  struct sigaction sa {
  }, old;
  sa.sa_handler = onsignal;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &sa, nullptr);
}

/// Returns the file that path names, following symbolic links; a path
/// that is no link, or names nothing, is itself.
std::string resolve(std::string path) {
  for (int hops = 0; hops < 40; hops++) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0)
      break;
    std::string target(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == path.npos ? target : path.substr(0, slash + 1) + target;
  }
  return path;
}

/// Sets o's mode and owner from the file at its path, or newmode less the
/// umask when there is none; false, with why set, when it may not be
/// replaced.
bool targetmode(output& o, mode_t newmode, std::string& why) {
  struct stat st;
  if (stat(o.path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = "not a regular file";
      return false;
    }
    o.mode = st.st_mode & 07777;
    if (geteuid() == 0) {
      o.uid = st.st_uid;
      o.gid = st.st_gid;
    }
    return true;
  }
  if (errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  o.mode = newmode & ~mask;
  return true;
}
}  // namespace

bool openout(output& o, const std::string& name, mode_t newmode, std::string& why) {
  if (name.empty() || name == "-") {
    o.f = stdout;
    return true;
  }
  o.path = resolve(name);
  if (!targetmode(o, newmode, why))
    return false;
  size_t slash = o.path.rfind('/');
  std::string dir = slash == o.path.npos ? "" : o.path.substr(0, slash + 1);
  o.tmp = dir + "." + o.path.substr(dir.size()) + ".XXXXXX";
  catchsignals();
  holdsignals(true);
  int fd = mkostemp(o.tmp.data(), O_CLOEXEC);  // 0600 until it is whole
  if (fd != -1)
    cleanup = o.tmp.c_str();
  holdsignals(false);
  if (fd != -1 && (o.f = fdopen(fd, "w")))
    return true;
  why = std::strerror(errno);
  if (fd != -1)
    close(fd);
  dropout(o);
  return false;
}

bool closeout(output& o) {
  int err = 0;
  auto check = [&err](bool good) {  // keeps the first failure's errno
    if (!good && !err)
      err = errno ? errno : EIO;
  };
  check(std::fflush(o.f) == 0 && !std::ferror(o.f));
  if (!o.tmp.empty()) {
    int fd = fileno(o.f);
    check(err || fsync(fd) == 0);
    check(err || o.uid == static_cast<uid_t>(-1) || fchown(fd, o.uid, o.gid) == 0);
    check(err || fchmod(fd, o.mode) == 0);  // its final mode, just before it is seen
    check(std::fclose(o.f) == 0);
    o.f = nullptr;
    holdsignals(true);
    check(err || std::rename(o.tmp.c_str(), o.path.c_str()) == 0);
    if (!err)
      cleanup = nullptr;
    holdsignals(false);
    if (err)
      dropout(o);
  }
  errno = err;
  return !err;
}

void dropout(output& o) {
  if (o.tmp.empty())
    return;
  if (o.f)
    std::fclose(o.f);
  o.f = nullptr;
  holdsignals(true);
  if (cleanup)
    unlink(o.tmp.c_str());
  cleanup = nullptr;
  holdsignals(false);
}
