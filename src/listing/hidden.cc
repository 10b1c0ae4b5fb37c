// The hidden-directory list.
#include "listing/hidden.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
};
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

bool readentries(FILE* f, std::string& out, listfault& fault) {
  // As large as the stream's own buffer: a larger one on the stack costs
  // every thread that reads a list those pages for good, 64 KiB of
  // private memory for each of the exporter's threads at 64 KiB.
  char buf[4096];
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
  errno = 0;
  uint64_t off = 0;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0; off += n) {
    // fread gives a short block only at the end: a first block of fewer
    // than three bytes is the whole file.
    size_t i = off == 0 && n >= 3 && std::memcmp(buf, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    if (const char* z = static_cast<const char*>(std::memchr(buf, '\0', n))) {
      fault = {nulbyte, off + static_cast<uint64_t>(z - buf)};
      return false;
    }
    for (; i < n; i++) {
      char c = buf[i];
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
  }
  if (std::ferror(f)) {
    fault.err = errno ? errno : EIO;
    return false;
  }
  if (piece)
    endpiece();
  return true;
}

hidden_dir* readhidden(FILE* f, listfault& fault) {
  std::string text;
  try {
    if (!readentries(f, text, fault))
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

hidden_dir* load_hidden_dirs(listfault& fault, const char* path) {
  struct stat st;
  int fd = openlist(path, fault, &st);
  if (fd == -1)
    return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) {
    fault.err = errno;
    close(fd);
    return nullptr;
  }
  hidden_dir* head = readhidden(f, fault);
  std::fclose(f);
  return head;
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
