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

/// Loads the list from its fixed path. A missing file, one this process
/// may not read, and a directory give an empty list. Sets failed and
/// returns null when the list could not be read whole: the file could not
/// be opened for lack of resources, a read failed, or memory ran out.
hidden_dir* load_hidden_dirs(bool& failed);

/// Returns whether an open that failed with err means there is no list:
/// the file is missing, may not be read or is a directory.
bool nolist(int err);

/// Reads list entries from f, newest in front. Sets failed and returns
/// null when a read failed or memory ran out.
hidden_dir* readhidden(FILE* f, bool& failed);

/// Returns whether the stored directory cwd lies under an entry of list.
bool hiddendir(std::string_view cwd, const hidden_dir* list);

/// Returns whether a slot with this pid and stored cwd is hidden from caller.
bool is_hidden(int32_t pid, std::string_view cwd, pid_t caller, const hidden_dir* list);

/// Releases every entry of the list.
void free_hidden_dirs(hidden_dir* list);
