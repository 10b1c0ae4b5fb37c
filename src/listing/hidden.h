// The hidden-directory list: users under listed prefixes are left out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

/// The list file's fixed path.
constexpr const char* hiddenpath = "/ftp-data/misc/telk-hiddendirs.txt";

/// One directory prefix of the list, its ASCII letters folded to lower case.
struct hidden_dir {
  char dir[512];
  hidden_dir* next;
};

/// The error of a list path that names neither a regular file nor a directory.
constexpr int notregular = -1;

/// Loads the list from path (the fixed one by default); null with err set
/// when it exists but cannot be read whole.
hidden_dir* load_hidden_dirs(int& err, const char* path = hiddenpath);

/// Returns the text of a loader's error.
const char* hiddenerror(int err);

/// Reads list entries from f, newest in front; null with err set when a read or an
/// allocation fails.
hidden_dir* readhidden(FILE* f, int& err);

/// Returns whether the stored directory cwd lies under an entry of list.
bool hiddendir(std::string_view cwd, const hidden_dir* list);

/// Returns whether a slot with this pid and stored cwd is hidden from caller.
inline bool is_hidden(int32_t pid, std::string_view cwd, pid_t caller, const hidden_dir* list) {
  return pid != caller && hiddendir(cwd, list);
}

/// Releases every entry of the list.
void free_hidden_dirs(hidden_dir* list);
