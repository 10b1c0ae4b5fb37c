#include "prometheus-whoson-exporter/sampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace exporter {

namespace {

constexpr int64_t now = 1'800'000'000;

TEST(Sampler, SlotsRead) {
  const struct {
    const char* cmd;
    uint32_t bytes;
    listing::doing want;  // or idle for no transfer
  } cases[] = {
      {"STOR a.zip\r\n", 4096, listing::doing::upload},
      {"appe log.txt", 1, listing::doing::upload},
      {"RETR b.iso\r\n", 4'294'967'295, listing::doing::download},
      {"RETR b.iso\r\n", 0, listing::doing::idle},  // no byte yet: no transfer
      {"LIST -la", 100, listing::doing::idle},
      {"", 7, listing::doing::idle},
  };
  std::vector<table::online_entry> t(std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); i++) {
    table::online_entry& e = t[i];
    std::strcpy(e.command, cases[i].cmd);
    e.pid = static_cast<int32_t>(100 + i);
    e.login_time = static_cast<int32_t>(now - 1000 - i);
    e.activity_sec = static_cast<int32_t>(now - 10);
    e.activity_usec = static_cast<int32_t>(i);
    e.xfer_bytes = cases[i].bytes;
  }
  std::memset(t.back().command, 'x', sizeof t.back().command);  // a free slot's leftovers
  t.back().xfer_bytes = 5;
  std::vector<slotsample> got(99);
  readsample(t.data(), static_cast<int>(t.size()), now, got);
  ASSERT_EQ(got.size(), t.size());
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(got[i].pid, t[i].pid) << cases[i].cmd;
    EXPECT_EQ(got[i].login, t[i].login_time) << cases[i].cmd;
    EXPECT_EQ(got[i].cmdsec, t[i].activity_sec) << cases[i].cmd;
    EXPECT_EQ(got[i].cmdusec, t[i].activity_usec) << cases[i].cmd;
    EXPECT_EQ(got[i].bytes, cases[i].bytes) << cases[i].cmd;
    EXPECT_EQ(listing::istransfer(got[i].action), istransfer(cases[i].want)) << cases[i].cmd;
    if (listing::istransfer(cases[i].want)) {
      EXPECT_EQ(got[i].action, cases[i].want) << cases[i].cmd;
    }
  }
  EXPECT_EQ(got.back().pid, 0);
  EXPECT_FALSE(listing::istransfer(got.back().action));
}

}  // namespace

}  // namespace exporter
