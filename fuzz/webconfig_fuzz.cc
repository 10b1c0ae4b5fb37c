// Fuzzes the web configuration's reader on arbitrary file bytes: it never
// crashes, hangs or runs out of memory (billion laughs, deep nesting, huge
// lists), and what it takes is taken again the same way.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "web/webconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file in memory, read through its /proc path as any other file.
  int fd = memfd_create("web.yml", MFD_CLOEXEC);
  check(fd >= 0);
  check(write(fd, data, size) == static_cast<ssize_t>(size));
  std::string path = "/proc/self/fd/" + std::to_string(fd), why;
  webconfig c;
  bool good = loadwebconfig(path, c, why);
  check(good == why.empty());
  check(!c.files.empty() && c.files[0].first == path);
  if (good) {
    for (const auto& [user, hash] : c.users)
      check(isbcrypt(hash) && user.find('\0') == user.npos);
    check(c.rate.interval.count() == 0 || c.rate.burst > 0);
    check(weakening(c, c).empty());
    webconfig again;
    check(loadwebconfig(path, again, why));
    check(again.users == c.users && again.headers == c.headers && again.tls.on == c.tls.on);
  } else {
    check(why.compare(0, path.size() + 2, path + ": ") == 0);
  }
  close(fd);
  return 0;
}
