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
#include <string_view>
#include <vector>

namespace wexport {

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

/// Pushes the names of path onto parts, its first one last, and a "."
/// for a final slash, so that the file is then the folder itself.
void pushnames(std::string_view path, std::vector<std::string>& parts) {
  if (path.ends_with('/'))
    parts.push_back(".");
  while (!path.empty()) {
    size_t slash = path.rfind('/');
    std::string_view name = path.substr(slash == path.npos ? 0 : slash + 1);
    if (!name.empty())
      parts.emplace_back(name);
    path = path.substr(0, slash == path.npos ? 0 : slash);
  }
}

/// Returns why a write may not follow the symbolic link of st, or null:
/// only the caller's own links and root's are followed, anywhere in the
/// path, as the kernel's protected_symlinks follows links in a shared
/// folder, so that no other user's link sends root's write elsewhere.
const char* badlink(const struct stat& st) {
  return st.st_uid == geteuid() || st.st_uid == 0 ? nullptr : "a symbolic link of another user";
}

/// Walks target one name at a time from its start, opening each folder
/// through the one before without following a link there, and following
/// a link only when badlink allows and it names something; sets o.dir
/// to the file's folder, o.name to its name there and o.path to the
/// path walked. False, with why set, when the walk stops.
bool walk(output& o, const std::string& target, std::string& why) {
  std::vector<std::string> parts;  // the names still to walk, the next one last
  pushnames(target, parts);
  bool absolute = target.starts_with('/');
  std::string walked = absolute ? "/" : "";
  o.dir = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool linked = false;  // the last name came from a link
  for (int links = 0; o.dir != -1;) {
    std::string name = std::move(parts.back());
    parts.pop_back();
    bool last = parts.empty();
    struct stat st;
    if (fstatat(o.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last && linked) {
        why = "will not follow a symbolic link to nothing";
        break;
      }
      if (errno != ENOENT || !last)
        break;
    } else if (S_ISLNK(st.st_mode)) {
      char buf[PATH_MAX];
      ssize_t n = readlinkat(o.dir, name.c_str(), buf, sizeof buf);
      if (const char* bad = badlink(st)) {
        why = "will not follow " + walked + name + ", " + bad;
        break;
      }
      if (++links > 40 || n <= 0 || n == sizeof buf) {
        errno = n < 0 ? errno : n == 0 ? ENOENT : n == sizeof buf ? ENAMETOOLONG : ELOOP;
        break;
      }
      if (buf[0] == '/') {
        close(o.dir);
        o.dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        walked.assign(1, '/');
      }
      linked = linked || last;
      pushnames(std::string_view(buf, n), parts);
      continue;
    }
    if (last) {
      o.name = name;
      o.path = walked + name;
      return true;
    }
    int next = openat(o.dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(o.dir);
    o.dir = next;
    walked += name + "/";
  }
  if (why.empty())
    why = std::strerror(errno);
  if (o.dir != -1)
    close(o.dir);
  o.dir = -1;
  return false;
}

/// Sets o's mode and owner from the file it replaces, or newmode less the
/// umask when there is none; false, with why set, when it may not be
/// replaced.
bool targetmode(output& o, mode_t newmode, std::string& why) {
  struct stat st;
  if (fstatat(o.dir, o.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
    o.tmp.assign(1, '.').append(o.name, 0, 240).append(1, '.');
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
  if (!walk(o, target, why))
    return false;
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

}  // namespace wexport
