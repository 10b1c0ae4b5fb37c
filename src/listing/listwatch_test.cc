#include "listing/listwatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

/// A list file in a directory of the test's own.
struct ListWatchTest : testing::Test {
  std::string dir, path;
  void SetUp() override {
    char tmpl[] = "/tmp/listwatchtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/list";
    write(path, "/site/a\n");
  }
  void TearDown() override {
    unlink(path.c_str());
    unlink((path + ".new").c_str());
    rmdir(dir.c_str());
  }
  static void write(const std::string& p, const char* text) {
    FILE* f = std::fopen(p.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  }
};

TEST_F(ListWatchTest, WritesAsTheyComeAndGo) {
  // Each step does something to the file, then looks: whether a write is
  // under way, and whether one came since the look before.
  listing::listwatch w;
  int fd = -1;
  const struct {
    const char* what;
    void (*step)(const std::string& path, int& fd);
    bool writing, wrote;
  } steps[] = {
      {"the first look", [](const std::string&, int&) {}, false, true},
      {"nothing since", [](const std::string&, int&) {}, false, false},
      {"a writer that truncates and pauses",
       [](const std::string& p, int& fd) {
         fd = open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
         ASSERT_EQ(::write(fd, "/si", 3), 3);
       },
       true, true},
      {"still paused", [](const std::string&, int&) {}, true, false},
      {"its rest and its close",
       [](const std::string&, int& fd) {
         ASSERT_EQ(::write(fd, "te/b\n", 5), 5);
         close(fd);
       },
       false, true},
      {"nothing since the close", [](const std::string&, int&) {}, false, false},
      {"another file renamed over it",
       [](const std::string& p, int&) {
         write(p + ".new", "/site/c\n");
         std::rename((p + ".new").c_str(), p.c_str());
       },
       false, true},
      {"nothing since the rename", [](const std::string&, int&) {}, false, false},
  };
  for (const auto& s : steps) {
    s.step(path, fd);
    bool writing = false, wrote = false;
    listing::takewrites(w, path.c_str(), writing, wrote);
    EXPECT_EQ(writing, s.writing) << s.what;
    EXPECT_EQ(wrote, s.wrote) << s.what;
  }
}

TEST_F(ListWatchTest, AFileThatCannotBeWatchedIsWrittenAtEveryLook) {
  // No descriptor left for an inotify instance: no telling that the bytes
  // have held, at any look, until one can be had.
  listing::listwatch w;
  close(w.fd);
  w.fd = -1;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the first free descriptor
  close(lowest);
  rlimit none = old;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  bool writing = true, wrote = false;
  for (int look = 0; look < 3; look++) {
    listing::takewrites(w, path.c_str(), writing, wrote);
    EXPECT_FALSE(writing) << look;
    EXPECT_TRUE(wrote) << look;
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  listing::takewrites(w, path.c_str(), writing, wrote);
  EXPECT_TRUE(wrote);  // watched from now on
  listing::takewrites(w, path.c_str(), writing, wrote);
  EXPECT_FALSE(wrote);
}

}  // namespace
