// Fuzzes the hidden-directory loader and prefix test on arbitrary file bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "listing/hidden.h"
#include "listing/hiddenlist.h"
#include "text/util.h"

namespace {
/// Returns the entries of a list file by the format's rules, file order.
std::vector<std::string> expected(std::string_view in) {
  std::vector<std::string> out;
  while (!in.empty()) {
    size_t n = std::min<size_t>(in.size(), 299);
    size_t lf = in.substr(0, n).find('\n');
    if (lf != in.npos)
      n = lf + 1;
    std::string_view piece = in.substr(0, n);
    in.remove_prefix(n);
    piece = piece.substr(0, piece.find_first_of(std::string_view("\r\n\0", 3)));
    if (!piece.empty() && piece[0] != '#')
      out.emplace_back(piece);
  }
  return out;
}

/// Returns whether some entry begins cwd, ASCII case aside, byte by byte.
bool refhidden(std::string_view cwd, const std::vector<std::string>& entries) {
  for (const std::string& e : entries)
    if (text::caseprefix(e, cwd))
      return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string_view body(text);
  if (body.starts_with("\xef\xbb\xbf"))
    body.remove_prefix(3);  // a byte-order mark at the start is skipped
  std::vector<std::string> want = expected(body);
  listing::hidden_dir* list = nullptr;
  listing::listfault err;
  if (size) {
    FILE* f = fmemopen(text.data(), size, "r");
    check(f);
    list = listing::readhidden(f, err);
    std::fclose(f);
  }
  if (text.find('\0') != text.npos) {  // no text list: nothing is taken
    check(!list && err.err == listing::nulbyte && err.at == text.find('\0'));
    return 0;
  }
  check(err.err == 0);
  std::vector<std::string> got;
  for (listing::hidden_dir* h = list; h; h = h->next) {
    check(std::strlen(h->dir) <= 299);
    got.insert(got.begin(), h->dir);
  }
  std::vector<std::string> folded = want;
  for (std::string& e : folded)
    for (char& c : e)
      c = static_cast<char>(text::lowerbyte(c));
  check(got == folded);
  for (listing::hidden_dir* h = list; h; h = h->next)
    check(listing::is_hidden(1, h->dir, 2, list) && !is_hidden(2, h->dir, 2, list));
  // Directories near the entries, and the input itself, against a
  // byte-by-byte reading of the rule.
  std::vector<std::string> cwds{text.substr(0, std::min<size_t>(text.find('\0'), 600))};
  for (const std::string& e : want) {
    cwds.push_back(e.substr(0, e.size() - 1));
    cwds.push_back(e + "/x");
  }
  // The compact list of the companions answers as the chain does.
  std::string entries;
  for (const std::string& e : folded)
    entries += e + "\n";
  listing::hiddenlist compact;
  listing::makelist(entries, compact);
  for (const std::string& cwd : cwds) {
    check(listing::is_hidden(1, cwd, 2, list) == refhidden(cwd, want));
    check(listing::hiddendir(cwd, compact) == refhidden(cwd, want));
  }
  listing::free_hidden_dirs(list);
  return 0;
}
