// Fuzzes entry composition: slots of 880 bytes and a hidden-directory text,
// with a fixed clock and caller pid.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "listing/entry.h"
#include "listing/hidden.h"
#include "table/attach.h"
#include "text/clock.h"

namespace {
const timeval now{1'800'000'000, 123456};
constexpr pid_t caller = 4242;

/// Returns whether s begins with word, ASCII case ignored.
bool begins(std::string_view s, std::string_view word) {
  return s.size() >= word.size() && strncasecmp(s.data(), word.data(), word.size()) == 0;
}

/// Checks the frame of one entry; returns its action text.
std::string_view checkframe(std::string_view e, bool mine) {
  size_t nl = e.find('\n');
  check(nl != e.npos && e.back() == '\n' && e.find('\n', nl + 1) == e.size() - 1);
  for (size_t i = 0; i < e.size(); i++)
    check(static_cast<unsigned char>(e[i]) >= 0x20 || i == nl || i == e.size() - 1);
  check(e.substr(0, 5) == (mine ? " [*] " : " [ ] "));
  check(nl >= 35 && e[15] == ' ' && e[34] == ' ');
  std::string_view second = e.substr(nl + 1);
  check(second.size() == 71);  // 70 columns and the line feed
  check(second.substr(0, 3) == "   " && second.substr(15, 11) == "   online: ");
  check(second.substr(34, 3) == "   ");
  return e.substr(35, nl - 35);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  size_t n = std::min<size_t>(data[0] % 8, (size - 1) / sizeof(table::online_entry));
  std::vector<table::online_entry> slots(n);
  if (n)
    std::memcpy(slots.data(), data + 1, n * sizeof(table::online_entry));
  std::string text(reinterpret_cast<const char*>(data) + 1 + n * sizeof(table::online_entry),
                   size - 1 - n * sizeof(table::online_entry));
  listing::hidden_dir* list = nullptr;
  listing::listfault err;
  if (!text.empty()) {
    FILE* f = fmemopen(text.data(), text.size(), "r");
    list = listing::readhidden(f, err);
    std::fclose(f);
  }
  table::online = slots.data();
  text::fixedclock = &now;
  std::string buf;
  for (size_t i = 0; i < n; i++) {
    const table::online_entry& e = slots[i];
    int dl0 = listing::dl, ul0 = listing::ul;
    bool shown = listing::makeentry(static_cast<int>(i), caller, list, buf);
    std::string cwd(table::fieldtext(e.cwd).view()), cmd(table::fieldtext(e.command).view());
    check(shown == (e.pid != 0 && !listing::is_hidden(e.pid, cwd, caller, list)));
    if (!shown) {
      check(listing::dl == dl0 && listing::ul == ul0);
      continue;
    }
    std::string_view action = checkframe(buf, e.pid == caller);
    bool put = begins(cmd, "STOR") || begins(cmd, "APPE");
    bool get = !put && begins(cmd, "RETR");
    check(listing::ul - ul0 == (put && e.xfer_bytes));
    check(listing::dl - dl0 == (get && e.xfer_bytes));
    if ((put || get) && e.xfer_bytes)
      check(action.substr(0, 5) == (put ? "Put: " : "Get: "));
  }
  table::online = nullptr;
  text::fixedclock = nullptr;
  listing::free_hidden_dirs(list);
  return 0;
}
