// Writes to the hidden list as inotify tells of them, for a long-running
// reader: a writer that has written part of the list and pauses leaves
// bytes that hold as a finished list's do, and only the writes tell the
// two apart.
#pragma once

#include <sys/types.h>

namespace listing {

/// The watch on the list file that a reader read last, made and owned by
/// its keep.
struct listwatch {
  int fd = -1;  // the inotify instance; -1 when none could be made
  int wd = -1;  // the watch on the file, -1 for none
  dev_t dev = 0;
  ino_t ino = 0;         // the file watched; 0 for none
  bool writing = false;  // a write came, and no close of a writer after it
  bool wrote = false;    // a write or a close came since the last look

  listwatch();
  ~listwatch();
  listwatch(const listwatch&) = delete;
  listwatch& operator=(const listwatch&) = delete;
};

/// Takes what came to the file at path since the last look into w, and
/// sets writing and wrote as of now; a file not watched before counts as
/// written just now. A file that cannot be watched (no inotify instance
/// or watch to be had, as when the system's have run out) counts as
/// written at every look, and is tried again at the next: no telling that
/// its bytes have held.
void takewrites(listwatch& w, const char* path, bool& writing, bool& wrote);

}  // namespace listing
