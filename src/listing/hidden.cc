// The hidden-directory list.
#include "listing/hidden.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "text/util.h"

hidden_dir* readhidden(FILE* f, bool& nomem) {
  hidden_dir* head = nullptr;
  char buf[300];
  while (fgetsnolfs(buf, sizeof buf, f)) {
    if (buf[0] == '\0' || buf[0] == '#')
      continue;
    hidden_dir* h = new (std::nothrow) hidden_dir{};
    if (!h) {
      free_hidden_dirs(head);
      nomem = true;
      return nullptr;
    }
    for (size_t i = 0; buf[i]; i++)
      h->dir[i] = static_cast<char>(lowerbyte(buf[i]));
    h->next = head;
    head = h;
  }
  return head;
}

hidden_dir* load_hidden_dirs(bool& nomem) {
  FILE* f = std::fopen(hiddenpath, "r");
  if (!f)
    return nullptr;
  hidden_dir* head = readhidden(f, nomem);
  std::fclose(f);
  return head;
}

bool is_hidden(int32_t pid, std::string_view cwd, pid_t caller, const hidden_dir* list) {
  if (pid == caller || !list)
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
