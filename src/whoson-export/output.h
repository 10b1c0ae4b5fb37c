// Where the export writes: standard output, or a file replaced atomically.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace wexport {

/// An open output: standard output, or a temporary file beside the file
/// it replaces. The file is made, renamed and removed through a
/// descriptor of its folder, so a folder renamed meanwhile changes
/// nothing.
struct output {
  FILE* f = nullptr;
  std::string path;       // the file replaced, its links followed; empty for standard output
  std::string name, tmp;  // its name and its temporary's in the folder
  int dir = -1;           // the folder's descriptor
  mode_t mode = 0;        // the mode the file gets
  uid_t uid = -1;         // the owner it keeps, or -1
  gid_t gid = -1;
};

/// Opens name for an atomic replace, or standard output when name is empty
/// or "-". A symbolic link anywhere in name is followed when it is the
/// caller's or root's and names something; a file that exists keeps its
/// mode (and its owner, as root); a new one gets newmode less the umask.
/// False, with why set, when a link is not followed, the target is not a
/// regular file or no temporary file can be made; nothing is touched then.
bool openout(output& o, const std::string& name, mode_t newmode, std::string& why);

/// Finishes o: flushes it and renames its temporary file over its path;
/// false, with errno set, when any of it failed.
bool closeout(output& o);

/// Gives o up: removes its temporary file, leaving its path as it was.
void dropout(output& o);

}  // namespace wexport
