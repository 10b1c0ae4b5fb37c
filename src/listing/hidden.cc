// The hidden-directory list.
#include "listing/hidden.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "text/util.h"

namespace {
/// Returns the eight bytes at p as a word, first byte lowest.
uint64_t word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

/// Returns w with its ASCII capitals made small, eight bytes at once.
uint64_t fold(uint64_t w) {
  uint64_t low = w & ~bytehighs;
  uint64_t upper = (low + (0x80 - 'A') * byteones) & ~(low + (0x80 - 'Z' - 1) * byteones) &
                   ~w & bytehighs;
  return w | upper >> 2;
}

/// Longest list entry text, and the words that hold it and its NUL.
constexpr size_t maxentry = 299, entrywords = (maxentry + 8) / 8;

/// Returns whether the NUL-ended prefix, in a 512-byte entry, begins the
/// directory whose words, folded, are the n in s, the last holding a zero
/// byte after its text and zeros after that. Bytes after the prefix's NUL
/// do not count; a NUL in the directory never equals a byte of the
/// prefix, so a prefix still going in s's last word is longer than the
/// directory.
bool wordprefix(const char* prefix, const uint64_t* s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint64_t p = word(prefix + 8 * i);
    uint64_t zero = zerobytes(p);  // the prefix's end, if here
    uint64_t keep = zero ? (uint64_t{1} << (std::countr_zero(zero) & ~7)) - 1 : ~uint64_t{0};
    if ((fold(p) ^ s[i]) & keep)
      return false;
    if (zero)
      return true;
  }
  return false;
}

/// Returns whether a list entry begins cwd, one byte at a time; for
/// directories longer than any entry, and big-endian hosts.
bool slowhidden(std::string_view cwd, const hidden_dir* list) {
  for (const hidden_dir* h = list; h; h = h->next)
    if (caseprefix(h->dir, cwd))
      return true;
  return false;
}
}  // namespace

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
  if (pid == caller || !list)
    return false;
  if (std::endian::native != std::endian::little || cwd.size() >= 8 * entrywords)
    return slowhidden(cwd, list);
  uint64_t s[entrywords];  // the directory, folded, then zeros
  size_t n = cwd.size() / 8 + 1;
  s[n - 1] = 0;
  std::memcpy(s, cwd.data(), cwd.size());
  for (size_t i = 0; i < n; i++)
    s[i] = fold(s[i]);
  for (const hidden_dir* h = list; h; h = h->next)
    if (wordprefix(h->dir, s, n))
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
