#include "reading/reading.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "reading/session.h"
#include "tools/onlinesim/server.h"

namespace {

/// A table of two slots in an IPC namespace of the test's own, so that
/// no live table is ever met.
struct ReadingTest : testing::Test {
  key_t key = onlinekey;
  int id = -1;
  online_entry* t = nullptr;

  void SetUp() override {
    if (unshare(CLONE_NEWIPC) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
      GTEST_SKIP() << "no private IPC namespace: " << std::strerror(errno);
    id = createtable(2 * sizeof(online_entry), 0600, key);
    ASSERT_NE(id, -1) << std::strerror(errno);
    t = attachrw(id);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override {
    if (t)
      detachrw(t);
    if (id != -1)
      droptable(id);
  }
};

TEST_F(ReadingTest, DetachesOnEveryPathOut) {
  t[1].pid = 42;
  std::strcpy(t[1].command, "RETR x");
  t[1].xfer_bytes = 1;
  try {
    reading r(key, "/nonexistent/list");
    ASSERT_TRUE(isup(r));
    EXPECT_EQ(r.table.slots, 2);
    EXPECT_EQ(tallyof(r).doing[static_cast<int>(doing::download)], 1);
    throw std::runtime_error("a scrape that fails");
  } catch (const std::runtime_error&) {
  }
  shmid_ds ds;
  ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_nattch, 1u);  // our writer's attach alone
}

TEST_F(ReadingTest, ReadingsAtOnceEachHoldTheirOwn) {
  auto attaches = [&] {
    shmid_ds ds;
    EXPECT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    return ds.shm_nattch;
  };
  {
    reading a(key, "/nonexistent/list");
    reading b(key, "/nonexistent/list");
    EXPECT_EQ(attaches(), 3u);
    EXPECT_NE(a.table.entries, b.table.entries);
    onlinetable moved = std::move(b.table);
    EXPECT_EQ(b.table.entries, nullptr);
    EXPECT_EQ(b.table.state, tablestate::none);
    EXPECT_EQ(moved.slots, 2);
    EXPECT_EQ(attaches(), 3u);  // the move hands the attach on, once
  }
  EXPECT_EQ(attaches(), 1u);
}

TEST_F(ReadingTest, DownReasons) {
  {
    reading r(key + 0x100000, "/nonexistent/list");
    EXPECT_FALSE(isup(r));
    EXPECT_FALSE(failed(r));
    EXPECT_EQ(r.table.slots, 0);
    char want[64];
    std::snprintf(want, sizeof want, "no online table under key 0x%x",
                  static_cast<unsigned>(key + 0x100000));
    EXPECT_EQ(downreason(r), want);
  }
  reading r(key, "/dev/null/list");
  EXPECT_TRUE(isup(r));
  EXPECT_EQ(downreason(r), "");
}

}  // namespace
