#include "reading/reading.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/shm.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "reading/session.h"
#include "tools/onlinesim/server.h"

namespace reading {

namespace {

/// A table of two slots in an IPC namespace of the test's own, so that
/// no live table is ever met.
struct ReadingTest : testing::Test {
  key_t key = table::onlinekey;
  int id = -1;
  table::online_entry* t = nullptr;

  void SetUp() override {
    if (unshare(CLONE_NEWIPC) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
      GTEST_SKIP() << "no private IPC namespace: " << std::strerror(errno);
    id = sim::createtable(2 * sizeof(table::online_entry), 0600, key);
    ASSERT_NE(id, -1) << std::strerror(errno);
    t = sim::attachrw(id);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override {
    if (t)
      sim::detachrw(t);
    if (id != -1)
      sim::droptable(id);
  }
};

TEST_F(ReadingTest, DetachesOnEveryPathOut) {
  t[1].pid = 42;
  std::strcpy(t[1].command, "RETR x");
  t[1].xfer_bytes = 1;
  try {
    reading r(key, "/nonexistent/list", false);
    ASSERT_TRUE(isup(r));
    EXPECT_EQ(r.table.slots, 2);
    EXPECT_EQ(tallyof(r).doing[static_cast<int>(listing::doing::download)], 1);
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
    reading a(key, "/nonexistent/list", false);
    reading b(key, "/nonexistent/list", false);
    EXPECT_EQ(attaches(), 3u);
    EXPECT_NE(a.table.entries, b.table.entries);
    table::onlinetable moved = std::move(b.table);
    EXPECT_EQ(b.table.entries, nullptr);
    EXPECT_EQ(b.table.state, table::tablestate::none);
    EXPECT_EQ(moved.slots, 2);
    EXPECT_EQ(attaches(), 3u);  // the move hands the attach on, once
  }
  EXPECT_EQ(attaches(), 1u);
}

TEST_F(ReadingTest, DownReasons) {
  {
    reading r(key + 0x100000, "/nonexistent/list", false);
    EXPECT_FALSE(isup(r));
    EXPECT_FALSE(failed(r));
    EXPECT_EQ(r.table.slots, 0);
    char want[64];
    std::snprintf(want, sizeof want, "no online table under key 0x%x",
                  static_cast<unsigned>(key + 0x100000));
    EXPECT_EQ(downreason(r), want);
  }
  reading r(key, "/dev/null/list", false);
  EXPECT_TRUE(isup(r));
  EXPECT_EQ(downreason(r), "");
}

TEST_F(ReadingTest, ReadingsAtOnceThroughOneKeep) {
  // Eight threads read through one keep while the list is replaced, each
  // time by one that hides the other session: every reading hides the
  // whole list's one or, while new bytes have not held, both; once the
  // whole list's bytes are back, one again. The table is attached once
  // for all of them.
  t[0].pid = 10;
  std::strcpy(t[0].cwd, "/a/x");
  t[1].pid = 11;
  std::strcpy(t[1].cwd, "/b/x");
  char dir[] = "/tmp/readingtestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/list";
  auto write = [&](const char* text) {
    std::string tmp = path + ".new";
    FILE* f = std::fopen(tmp.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  };
  write("/a\n");
  keptreading k(key, path, true);
  {
    reading first(k);  // the one-shot reading: the bytes agree twice
    ASSERT_TRUE(isup(first));
    EXPECT_EQ(tallyof(first).hidden, 1);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int n = 0; n < 8; n++)
    readers.emplace_back([&] {
      for (int i = 0; i < 200; i++) {
        reading r(k);
        wrong += !isup(r) || tallyof(r).hidden < 1 || !hides(r, "/a/x");
      }
    });
  for (int i = 0; i < 100; i++)
    write(i % 2 ? "/a\n" : "/b\n");
  for (std::thread& th : readers)
    th.join();
  EXPECT_EQ(wrong, 0);
  reading last(k);
  EXPECT_EQ(tallyof(last).hidden, 1);
  shmid_ds ds;
  ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_nattch, 2u);  // our writer's and the keep's
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace

}  // namespace reading
