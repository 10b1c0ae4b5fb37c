// The hidden-directory list.
#include "listing/hidden.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "text/util.h"

namespace listing {

namespace {
/// The longest piece, its LF included: fgetsnolfs's with a 300-byte buffer.
constexpr size_t piecemax = 299;

/// The reasons that are no errno's, one text each, for every reader.
constexpr struct {
  int err;
  const char* text;
} reasons[] = {
    {notregular, "not a regular file"},
    {danglinglink, "a symbolic link whose target is missing"},
    {nulbyte, "not a plain text list: a NUL byte at offset "},
    {namedmissing, "named by --hidden-list but missing"},
    {unsettled, "still being written: no two of ten reads agreed"},
};
/// The largest list read, 4 GiB less a byte: the compact list's offsets
/// are 32 bits.
constexpr uint64_t maxbytes = UINT32_MAX;

/// Returns whether stamp t is less than a second before now, or after it.
bool recent(timespec t, timespec now) {
  int64_t ns = (now.tv_sec - t.tv_sec) * int64_t{1'000'000'000} + (now.tv_nsec - t.tv_nsec);
  return ns < 1'000'000'000;
}

/// Returns the directory that path's last part lies in.
std::string parentof(const char* path) {
  std::string p(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}
/// Returns whether path is missing for a symbolic link on its way, itself
/// or a directory above it, whose target is missing: a list meant to be
/// there, on a mount that is gone, say.
bool danglingon(const char* path) {
  std::string p(path);
  for (size_t at = p.find('/', 1);; at = p.find('/', at + 1)) {
    std::string part = p.substr(0, at);
    struct stat l, t;
    if (lstat(part.c_str(), &l) != 0)
      return false;  // missing, and no link before it dangles
    if (S_ISLNK(l.st_mode) && stat(part.c_str(), &t) != 0 && errno == ENOENT)
      return true;
    if (at == std::string::npos)
      return false;
  }
}
}  // namespace

std::string listreason(const listfault& f) {
  for (const auto& r : reasons)
    if (r.err == f.err)
      return f.err == nulbyte ? r.text + std::to_string(f.at) : r.text;
  return std::strerror(f.err);
}

int openlist(const char* path, listfault& f, struct stat* st) {
  f = {};
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd == -1) {
    int err = errno;
    // A link whose target is gone fails to open as a missing path does;
    // only lstat tells the two apart.
    if (err == ENOENT && danglingon(path))
      err = danglinglink;
    f.err = err == ENOENT || err == ENOTDIR ? 0 : err;
    return -1;
  }
  if (fstat(fd, st) != 0)
    f.err = errno;
  else if (S_ISDIR(st->st_mode))
    f.err = EISDIR;
  else if (!S_ISREG(st->st_mode))
    f.err = notregular;
  if (f.err) {
    close(fd);
    return -1;
  }
  return fd;
}

bool readbytes(int fd, std::string& out, listfault& fault, struct stat* after) {
  out.clear();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    fault.err = errno;
    return false;
  }
  try {
    if (static_cast<uint64_t>(st.st_size) >= maxbytes) {
      fault.err = EFBIG;
      return false;
    }
    // One byte more than the file holds: the read that fills it finds
    // out whether the file has grown.
    size_t have = 0;
    out.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    for (;;) {
      if (have == out.size()) {
        if (have >= maxbytes) {
          fault.err = EFBIG;
          out.clear();
          return false;
        }
        out.resize(have * 2);
      }
      ssize_t n = read(fd, out.data() + have, out.size() - have);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        fault.err = errno;
        out.clear();
        return false;
      }
      if (n == 0)
        break;
      have += static_cast<size_t>(n);
    }
    out.resize(have);
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
    out.clear();
    return false;
  }
  if (fstat(fd, after) != 0) {
    fault.err = errno;
    return false;
  }
  return true;
}

bool readonce(const char* path, bool named, std::string& bytes, bool& settled, listfault& fault) {
  bytes.clear();
  timespec began;
  clock_gettime(CLOCK_REALTIME, &began);
  struct stat st, after;
  int fd = openlist(path, fault, &st);
  if (fd == -1 && fault.err == 0 && named)
    fault.err = namedmissing;
  if (fd == -1) {
    // A list deleted to be made again is missing for a moment: its
    // directory changed within the second too.
    settled = stat(parentof(path).c_str(), &after) != 0 ||
              (!recent(after.st_mtim, began) && !recent(after.st_ctim, began));
    return fault.err == 0;
  }
  bool ok = readbytes(fd, bytes, fault, &after);
  close(fd);
  if (!ok)
    return false;
  settled = st.st_size == after.st_size && static_cast<off_t>(bytes.size()) == after.st_size &&
            !recent(after.st_mtim, began) && !recent(after.st_ctim, began);
  return true;
}

bool readsettled(const char* path, bool named, std::string& bytes, listfault& fault) {
  std::string last;
  for (int tries = 0; tries < 10; tries++) {
    if (tries) {
      timespec pause{0, 100'000'000};
      while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
    }
    bool settled = false;
    if (!readonce(path, named, bytes, settled, fault))
      return false;
    if (tries ? bytes == last : settled)
      return true;
    last.swap(bytes);
  }
  bytes.clear();
  fault.err = unsettled;
  return false;
}

bool entriesof(std::string_view bytes, std::string& out, listfault& fault) {
  if (const char* z = static_cast<const char*>(std::memchr(bytes.data(), '\0', bytes.size()))) {
    fault = {nulbyte, static_cast<uint64_t>(z - bytes.data())};
    return false;
  }
  size_t piece = 0;           // bytes of the piece being read
  size_t start = out.size();  // where its text begins in out
  bool cut = false;           // a CR has ended its text
  auto endpiece = [&] {
    if (out.size() == start || out[start] == '#')
      out.resize(start);  // empty, or a comment
    else
      out += '\n';
    start = out.size();
    piece = 0;
    cut = false;
  };
  for (size_t i = bytes.starts_with("\xef\xbb\xbf") ? 3 : 0; i < bytes.size(); i++) {
    char c = bytes[i];
    piece++;
    if (c == '\n') {
      endpiece();
      continue;
    }
    if (c == '\r')
      cut = true;
    else if (!cut)
      out += static_cast<char>(text::lowerbyte(c));
    if (piece == piecemax)
      endpiece();
  }
  if (piece)
    endpiece();
  return true;
}

bool readentries(FILE* f, std::string& out, listfault& fault) {
  std::string bytes;
  char buf[4096];
  errno = 0;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.append(buf, n);
  if (std::ferror(f)) {
    fault.err = errno ? errno : EIO;
    return false;
  }
  return entriesof(bytes, out, fault);
}

hidden_dir* readhidden(std::string_view bytes, listfault& fault) {
  std::string text;
  try {
    if (!entriesof(bytes, text, fault))
      return nullptr;  // a short list would show users meant to be hidden
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
    return nullptr;
  }
  hidden_dir* head = nullptr;
  for (size_t at = 0, lf; at < text.size(); at = lf + 1) {
    lf = text.find('\n', at);
    hidden_dir* h = new (std::nothrow) hidden_dir{};
    if (!h) {
      fault.err = ENOMEM;  // the last line too: a short list is never whole
      free_hidden_dirs(head);
      return nullptr;
    }
    text.copy(h->dir, lf - at, at);
    h->next = head;
    head = h;
  }
  return head;
}

hidden_dir* readhidden(FILE* f, listfault& fault) {
  std::string bytes;
  char buf[4096];
  errno = 0;
  try {
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      bytes.append(buf, n);
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
    return nullptr;
  }
  if (std::ferror(f)) {
    fault.err = errno ? errno : EIO;
    return nullptr;
  }
  return readhidden(bytes, fault);
}

hidden_dir* load_hidden_dirs(listfault& fault, const char* path) {
  std::string bytes;
  try {
    if (!readsettled(path, false, bytes, fault))
      return nullptr;
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
    return nullptr;
  }
  return readhidden(bytes, fault);
}

bool hiddendir(std::string_view cwd, const hidden_dir* list) {
  char folded[sizeof list->dir];  // no entry is longer: the rest of cwd never counts
  size_t n = cwd.size() < sizeof folded ? cwd.size() : sizeof folded;
  for (size_t i = 0; i < n; i++)
    folded[i] = static_cast<char>(text::lowerbyte(cwd[i]));
  std::string_view dir(folded, n);
  for (const hidden_dir* h = list; h; h = h->next)
    if (dir.starts_with(std::string_view(h->dir, strnlen(h->dir, sizeof h->dir))))
      return true;
  return false;
}

void free_hidden_dirs(hidden_dir* list) {
  for (hidden_dir* next; list; list = next) {
    next = list->next;
    delete list;
  }
}

}  // namespace listing
