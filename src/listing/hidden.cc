// The hidden-directory list.
#include "listing/hidden.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "text/util.h"

hidden_dir* readhidden(FILE* f, int& err) {
  hidden_dir* head = nullptr;
  char buf[300];
  errno = 0;
  while (fgetsnolfs(buf, sizeof buf, f)) {
    if (buf[0] == '\0' || buf[0] == '#')
      continue;
    hidden_dir* h = new (std::nothrow) hidden_dir{};
    if (!h) {
      err = ENOMEM;  // the last line too: a short list is never whole
      free_hidden_dirs(head);
      return nullptr;
    }
    for (size_t i = 0; buf[i]; i++)
      h->dir[i] = static_cast<char>(lowerbyte(buf[i]));
    h->next = head;
    head = h;
  }
  if (std::feof(f) && !std::ferror(f))
    return head;
  err = errno ? errno : EIO;
  free_hidden_dirs(head);  // a short list would show users meant to be hidden
  return nullptr;
}

namespace {
/// Opens path for reading without blocking; -1 with err 0 when there is no
/// list to read (no file, or a directory), or with err set when the path
/// holds one that cannot be read.
int openhidden(const char* path, int& err) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd == -1) {
    err = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    return -1;
  }
  struct stat st;
  err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? 0 : notregular;
  if (err || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

hidden_dir* load_hidden_dirs(int& err, const char* path) {
  int fd = openhidden(path, err);
  if (fd == -1)
    return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) {
    err = errno;
    close(fd);
    return nullptr;
  }
  hidden_dir* head = readhidden(f, err);
  std::fclose(f);
  return head;
}

const char* hiddenerror(int err) {
  return err == notregular ? "not a regular file" : std::strerror(err);
}

bool hiddendir(std::string_view cwd, const hidden_dir* list) {
  char folded[sizeof list->dir];  // no entry is longer: the rest of cwd never counts
  size_t n = cwd.size() < sizeof folded ? cwd.size() : sizeof folded;
  for (size_t i = 0; i < n; i++)
    folded[i] = static_cast<char>(lowerbyte(cwd[i]));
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
