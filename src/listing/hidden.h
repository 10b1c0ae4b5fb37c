// The hidden-directory list: users under listed prefixes are left out.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace listing {

/// The list file's fixed path.
constexpr const char* hiddenpath = "/ftp-data/misc/telk-hiddendirs.txt";

/// One directory prefix of the list, its ASCII letters folded to lower case.
struct hidden_dir {
  char dir[512];
  hidden_dir* next;
};

/// Why a list that is there was not taken; err is 0 when it was taken
/// whole or there is none.
struct listfault {
  int err = 0;      // an errno value, or one of the codes below
  uint64_t at = 0;  // of nulbyte: the offset of the first NUL
};

/// A path that names neither a regular file nor a directory (a FIFO, a
/// device).
constexpr int notregular = -1;
/// A symbolic link whose target is missing: a list meant to be there.
constexpr int danglinglink = -2;
/// A NUL byte: no text list, as a list saved as UTF-16 is not.
constexpr int nulbyte = -3;
/// A list named on the command line that is missing: the operator meant
/// to have one.
constexpr int namedmissing = -4;
/// A list that read differently at every try: still being written.
constexpr int unsettled = -5;

/// Returns why the list was not taken, in the words every reader uses.
std::string listreason(const listfault& f);

/// Opens the list at path for reading without blocking and sets *st to
/// what it is; -1 with f.err 0 when the path is missing (no list), or
/// with f.err set when it holds something that is no list to read.
int openlist(const char* path, listfault& f, struct stat* st);

/// Reads the whole of list file fd into out, replacing what it held, and
/// sets *after to what the file is once read; false with fault set when a
/// read fails or the file is 4 GiB or more.
bool readbytes(int fd, std::string& out, listfault& fault, struct stat* after);

/// Reads the list at path once into bytes: none when the path is missing
/// (a fault of namedmissing when named). Sets settled to whether the read
/// may stand alone: the file's size held while it was read and neither it
/// nor, for a missing path, its directory changed within the second
/// before. False with fault set when it is there but cannot be read.
bool readonce(const char* path, bool named, std::string& bytes, bool& settled, listfault& fault);

/// Reads the list at path into bytes as a reader with no last list takes
/// it: again, after a tenth of a second, while a read is not settled,
/// until two reads in a row give the same bytes; a fault of unsettled when
/// ten reads never did. False with fault set as readonce sets it.
bool readsettled(const char* path, bool named, std::string& bytes, listfault& fault);

/// Appends each entry of a list file's bytes to out folded to lower case
/// and ended by LF, in file order; false with fault set when the bytes hold
/// a NUL. The pieces are those of fgetsnolfs with a 300-byte buffer; a
/// UTF-8 byte-order mark at the very start is skipped.
bool entriesof(std::string_view bytes, std::string& out, listfault& fault);

/// Reads list file f, appending each entry to out folded to lower case
/// and ended by LF, in file order; false with fault set when a read fails
/// or f holds a NUL. The pieces are those of fgetsnolfs with a 300-byte
/// buffer; a UTF-8 byte-order mark at the file's very start is skipped.
bool readentries(FILE* f, std::string& out, listfault& fault);

/// Loads the list from path (the fixed one by default) as readsettled
/// reads it; null with fault set when it is there but cannot be read
/// whole.
hidden_dir* load_hidden_dirs(listfault& fault, const char* path = hiddenpath);

/// Makes the chain of the entries of a list file's bytes, newest in
/// front; null with fault set when an allocation fails or they are no
/// text list.
hidden_dir* readhidden(std::string_view bytes, listfault& fault);

/// Reads list entries from f, newest in front; null with fault set when a
/// read or an allocation fails, or f holds no text list.
hidden_dir* readhidden(FILE* f, listfault& fault);

/// Returns whether the stored directory cwd lies under an entry of list.
bool hiddendir(std::string_view cwd, const hidden_dir* list);

/// Returns whether a slot with this pid and stored cwd is hidden from caller.
inline bool is_hidden(int32_t pid, std::string_view cwd, pid_t caller, const hidden_dir* list) {
  return pid != caller && hiddendir(cwd, list);
}

/// Releases every entry of the list.
void free_hidden_dirs(hidden_dir* list);

}  // namespace listing
