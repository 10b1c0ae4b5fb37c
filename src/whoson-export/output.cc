// Where the export writes: standard output, or a file replaced atomically.
#include "whoson-export/output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
/// The temporary file to remove when a signal ends the program, in the
/// folder cleanupdir, or null.
const char* volatile cleanup = nullptr;
volatile int cleanupdir = -1;

/// Removes the temporary file, then ends the program by the same signal.
void onsignal(int sig) {
  if (cleanup)
    unlinkat(cleanupdir, cleanup, 0);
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

/// Sets o's mode and owner from the file it replaces, or newmode less the
/// umask when there is none; false, with why set, when it may not be
/// replaced.
bool targetmode(output& o, mode_t newmode, std::string& why) {
  struct stat st;
  if (fstatat(o.dir, o.name.c_str(), &st, 0) == 0) {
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

/// Makes a new temporary file in o's folder, 0600 until it is whole;
/// returns its descriptor, or -1 with errno set. Its name is the file's,
/// cut so that any name of 255 bytes leaves room, with six random letters.
int maketemp(output& o) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; tries++) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      return -1;
    o.tmp = "." + o.name.substr(0, 240) + ".";
    for (unsigned char c : r)
      o.tmp += letters[c % (sizeof letters - 1)];
    int fd = openat(o.dir, o.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd != -1 || errno != EEXIST)
      return fd;
  }
  return -1;
}
}  // namespace

bool openout(output& o, const std::string& target, mode_t newmode, std::string& why) {
  if (target.empty() || target == "-") {
    o.f = stdout;
    return true;
  }
  o.path = resolve(target);
  size_t slash = o.path.rfind('/');
  std::string folder = slash == o.path.npos ? "." : slash == 0 ? "/" : o.path.substr(0, slash);
  o.name = slash == o.path.npos ? o.path : o.path.substr(slash + 1);
  o.dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (o.dir == -1) {
    why = std::strerror(errno);
    return false;
  }
  if (!targetmode(o, newmode, why)) {
    dropout(o);
    return false;
  }
  catchsignals();
  holdsignals(true);
  int fd = maketemp(o);
  if (fd != -1) {
    cleanupdir = o.dir;
    cleanup = o.tmp.c_str();
  }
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
  if (o.dir != -1) {
    int fd = fileno(o.f);
    check(err || fsync(fd) == 0);
    check(err || o.uid == static_cast<uid_t>(-1) || fchown(fd, o.uid, o.gid) == 0);
    check(err || fchmod(fd, o.mode) == 0);  // its final mode, just before it is seen
    check(std::fclose(o.f) == 0);
    o.f = nullptr;
    holdsignals(true);
    check(err || renameat(o.dir, o.tmp.c_str(), o.dir, o.name.c_str()) == 0);
    if (!err)
      cleanup = nullptr;
    holdsignals(false);
    dropout(o);  // removes the temporary after a failure, closes the folder
  }
  errno = err;
  return !err;
}

void dropout(output& o) {
  if (o.dir == -1)
    return;
  if (o.f)
    std::fclose(o.f);
  o.f = nullptr;
  holdsignals(true);
  if (cleanup)
    unlinkat(o.dir, o.tmp.c_str(), 0);
  cleanup = nullptr;
  holdsignals(false);
  close(o.dir);
  o.dir = -1;
}
