// The hidden-directory list.
#include "listing/hidden.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "text/util.h"

hidden_dir* readhidden(FILE* f, bool& failed) {
  hidden_dir* head = nullptr;
  char buf[300];
  while (fgetsnolfs(buf, sizeof buf, f)) {
    if (buf[0] == '\0' || buf[0] == '#')
      continue;
    hidden_dir* h = new (std::nothrow) hidden_dir{};
    if (!h)
      break;
    for (size_t i = 0; buf[i]; i++)
      h->dir[i] = static_cast<char>(lowerbyte(buf[i]));
    h->next = head;
    head = h;
  }
  if (std::feof(f) && !std::ferror(f))
    return head;
  free_hidden_dirs(head);  // a short list would show users meant to be hidden
  failed = true;
  return nullptr;
}

bool nolist(int err) {
  return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == EISDIR;
}

hidden_dir* load_hidden_dirs(bool& failed) {
  FILE* f = std::fopen(hiddenpath, "r");
  if (!f) {
    failed = !nolist(errno);
    return nullptr;
  }
  struct stat st;
  hidden_dir* head = nullptr;
  if (fstat(fileno(f), &st) != 0)
    failed = true;
  else if (!S_ISDIR(st.st_mode))
    head = readhidden(f, failed);
  int err = errno;  // why it failed, for the caller
  std::fclose(f);
  errno = err;
  return head;
}

bool is_hidden(int32_t pid, std::string_view cwd, pid_t caller, const hidden_dir* list) {
  return pid != caller && hiddendir(cwd, list);
}

bool hiddendir(std::string_view cwd, const hidden_dir* list) {
  if (!list)
    return false;
  char folded[sizeof list->dir];  // no entry is longer: the rest of cwd never counts
  size_t n = std::min(cwd.size(), sizeof folded);
  for (size_t i = 0; i < n; i++)
    folded[i] = static_cast<char>(lowerbyte(cwd[i]));
  std::string_view dir(folded, n);
  for (const hidden_dir* h = list; h; h = h->next)
    if (dir.starts_with(std::string_view(h->dir, strnlen(h->dir, sizeof h->dir))))
      return true;
  return false;
}

void free_hidden_dirs(hidden_dir* list) {
  while (list) {
    hidden_dir* next = list->next;
    delete list;
    list = next;
  }
}
