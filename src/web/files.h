// The files the web configuration names, read so that none can stop the
// exporter: opened without blocking, regular files alone, bounded in size,
// each stamped with the version that was read.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace web {

/// What identifies a file's version: a new one differs in one of these.
/// A file that cannot be reached has the empty stamp.
struct stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  bool operator==(const stamp& o) const;
};

/// The most bytes a certificate, key or CA file may hold.
constexpr size_t pemcap = 1 << 20;

/// The most bytes the web configuration file may hold.
constexpr size_t configcap = 4 << 20;

/// Returns the stamp of what path names now.
stamp stampof(const std::string& path);

/// Reads path whole into out, and into s the stamp of the open file taken
/// before it was read, so that a change landing during the read shows
/// next time. Returns "" on success, else why not: it cannot be opened,
/// is no regular file (a FIFO, a device: never waited on), or holds more
/// than cap bytes.
std::string readcapped(const std::string& path, size_t cap, std::string& out, stamp& s);

}  // namespace web
