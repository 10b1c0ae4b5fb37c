// Writes to the hidden list as inotify tells of them.
#include "listing/listwatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace listing {

listwatch::listwatch() : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

listwatch::~listwatch() {
  if (fd != -1)
    close(fd);
}

void takewrites(listwatch& w, const char* path, bool& writing, bool& wrote) {
  writing = wrote = false;
  if (w.fd == -1)
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);  // tried again at every look
  struct stat st;
  if (stat(path, &st) != 0)
    st = {};
  if (w.fd == -1) {
    wrote = st.st_ino != 0;  // no watch: no telling that the bytes have held
    return;
  }
  if (st.st_dev != w.dev || st.st_ino != w.ino || (st.st_ino && w.wd == -1)) {
    // Another file, or none, or one whose watch could not be added: its
    // writes so far are unknown.
    if (w.wd != -1)
      inotify_rm_watch(w.fd, w.wd);
    w.wd = st.st_ino ? inotify_add_watch(w.fd, path,
                                         IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF)
                     : -1;
    w.dev = st.st_dev;
    w.ino = st.st_ino;
    w.writing = false;
    w.wrote = true;
  }
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(w.fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      p += sizeof *e + e->len;
      if (e->mask & IN_Q_OVERFLOW)
        w.wrote = true;  // events were lost: some may have been writes
      if (e->wd != w.wd || w.wd == -1)
        continue;  // of a file watched before
      if (e->mask & (IN_MODIFY | IN_CLOSE_WRITE))
        w.wrote = true;
      if (e->mask & IN_MODIFY)
        w.writing = true;
      if (e->mask & IN_CLOSE_WRITE)
        w.writing = false;
      if (e->mask & IN_IGNORED)
        w.wd = -1;  // the file is gone: a later one is watched anew
    }
  writing = w.writing;
  wrote = w.wrote || (st.st_ino && w.wd == -1);
  w.wrote = false;
}

}  // namespace listing
