// The hidden-directory list.
#include "listing/hidden.h"

#include <cstring>
#include <new>

#include "text/util.h"

namespace {
/// Returns whether the NUL-ended prefix begins s, ASCII letters in
/// either case.
bool caseprefix(const char* prefix, std::string_view s) {
  size_t i = 0;
  for (; prefix[i]; i++)
    if (i == s.size() || lowerbyte(prefix[i]) != lowerbyte(s[i]))
      return false;
  return true;
}
}  // namespace

hidden_dir* readhidden(FILE* f, bool& nomem) {
  hidden_dir* head = nullptr;
  char buf[300];
  while (fgetsnolfs(buf, sizeof buf, f)) {
    if (buf[0] == '\0' || buf[0] == '#')
      continue;
    hidden_dir* h = new (std::nothrow) hidden_dir;
    if (!h) {
      free_hidden_dirs(head);
      nomem = true;
      return nullptr;
    }
    std::strcpy(h->dir, buf);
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

bool is_hidden(int32_t pid, std::string_view cwd, pid_t caller,
               const hidden_dir* list) {
  if (pid == caller)
    return false;
  for (const hidden_dir* h = list; h; h = h->next)
    if (caseprefix(h->dir, cwd))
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
