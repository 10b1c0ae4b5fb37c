// Fuzzes the web configuration's whole reading on arbitrary file bytes:
// the parse never crashes, hangs or runs out of memory (billion laughs,
// deep nesting, huge lists), what it takes is taken again the same way,
// and the snapshot made of it, in place of none and of itself, throws
// nothing (TLS files it cannot find simply refuse it).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "web/reload.h"
#include "web/webconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file in memory, read through its /proc path as any other file.
  int fd = memfd_create("web.yml", MFD_CLOEXEC);
  check(fd >= 0);
  check(write(fd, data, size) == static_cast<ssize_t>(size));
  std::string path = "/proc/self/fd/" + std::to_string(fd), why;
  web::webconfig c;
  bool good = web::loadwebconfig(path, c, why);
  check(good == why.empty());
  check(!c.files.empty() && c.files[0].first == path);
  if (good) {
    for (const auto& [user, hash] : c.users)
      check(web::isbcrypt(hash) && user.find('\0') == user.npos);
    check(c.rate.interval.count() == 0 || c.rate.burst > 0);
    check(web::weakening(c, c).empty());
    web::webconfig again;
    check(web::loadwebconfig(path, again, why));
    check(again.users == c.users && again.headers == c.headers && again.tls.on == c.tls.on);
  } else {
    check(why.compare(0, path.size() + 2, path + ": ") == 0);
  }
  // A snapshot costs a hash at its users' cost, for their decoy: beyond
  // cost 10 that is a fuzzer's hang, not a finding. A refused file keeps
  // every user it read, bad hashes and short ones among them.
  for (const auto& [user, hash] : c.users)
    if (hash.size() >= 6 && hash.compare(4, 2, "10") > 0) {
      close(fd);
      return 0;
    }
  web::snapshot first, next;
  std::string fault;
  bool made = web::makesnapshot(path, nullptr, false, first, why, fault);
  check(fault != "weakening" && (made || why.compare(0, path.size() + 2, path + ": ") == 0));
  if (made) {
    check(first.users.hashes == c.users &&
          (first.interval.count() > 0) == (c.rate.interval.count() > 0));
    check(makesnapshot(path, &first, false, next, why, fault));
  }
  close(fd);
  return 0;
}
