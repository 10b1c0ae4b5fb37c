// The hidden-directory list.
#include "listing/hidden.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "text/util.h"

hidden_dir* readhidden(FILE* f, int& err) {
  hidden_dir* head = nullptr;
  char buf[300];
  while (fgetsnolfs(buf, sizeof buf, f)) {
    if (buf[0] == '\0' || buf[0] == '#')
      continue;
    hidden_dir* h = new (std::nothrow) hidden_dir{};
    if (!h) {
      errno = ENOMEM;
      break;
    }
    for (size_t i = 0; buf[i]; i++)
      h->dir[i] = static_cast<char>(lowerbyte(buf[i]));
    h->next = head;
    head = h;
  }
  if (std::feof(f) && !std::ferror(f))
    return head;
  err = errno == EISDIR ? 0 : errno ? errno : EIO;  // a directory holds no list
  free_hidden_dirs(head);  // a short list would show users meant to be hidden
  return nullptr;
}

hidden_dir* load_hidden_dirs(int& err) {
  FILE* f = std::fopen(hiddenpath, "r");
  if (!f) {
    int e = errno;  // no file, no right to read it, or a directory: no list, no error
    err = e == ENOENT || e == ENOTDIR || e == EACCES || e == EPERM || e == EISDIR ? 0 : e;
    return nullptr;
  }
  hidden_dir* head = readhidden(f, err);
  std::fclose(f);
  return head;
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
