#include "web/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace web {

namespace {

/// A scratch folder, removed with what it holds.
struct scratch {
  std::string dir;
  scratch() {
    char t[] = "/tmp/whoson-files-XXXXXX";
    dir = mkdtemp(t);
  }
  ~scratch() { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
    return dir + "/" + name;
  }
};

TEST(Files, WhatIsRead) {
  scratch s;
  std::string big = s.dir + "/big", fifo = s.dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(truncate(s.file("big", "").c_str(), (1 << 20) + 1), 0);  // sparse: costs nothing
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {s.file("pem", "text"), ""},
      {s.file("empty", ""), ""},
      {s.dir + "/none", "No such file or directory"},
      {s.dir, "is a directory"},
      {fifo, "not a regular file"},  // with no writer: never waited on
      {"/dev/zero", "not a regular file"},
      {big, "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    stamp st;
    EXPECT_EQ(readcapped(c.path, pemcap, out, st), c.why) << c.path;
    EXPECT_EQ(out, c.path == s.dir + "/pem" ? "text" : "") << c.path;
  }
  std::string out;
  stamp st;
  EXPECT_EQ(readcapped(big, configcap, out, st), "");
  EXPECT_EQ(out.size(), (1u << 20) + 1);
}

TEST(Files, Stamps) {
  scratch s;
  std::string path = s.file("pem", "one"), out;
  stamp first, none;
  ASSERT_EQ(readcapped(path, pemcap, out, first), "");
  EXPECT_EQ(stampof(path), first);
  EXPECT_EQ(stampof(s.dir + "/none"), none);
  // A file put in its place by a rename, of the same size.
  s.file("new", "two");
  ASSERT_EQ(rename((s.dir + "/new").c_str(), path.c_str()), 0);
  EXPECT_FALSE(stampof(path) == first);
  // A file that cannot be read still has the stamp of what is there.
  stamp dir;
  EXPECT_NE(readcapped(s.dir, pemcap, out, dir), "");
  EXPECT_EQ(dir, stampof(s.dir));
}

}  // namespace

}  // namespace web
