#include "whoson-export/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace wexport {

namespace {

/// Returns the permission bits of path, or -1 when it is not there.
int modeof(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(Output, ReplacesOnlyWhenClosed) {
  std::string dir = std::filesystem::temp_directory_path() / "whoson-out-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::string path = dir + "/m", why;
  mode_t mask = umask(022);
  output o;
  ASSERT_TRUE(openout(o, path, 0644, why)) << why;
  std::fputs("new\n", o.f);
  EXPECT_FALSE(std::filesystem::exists(path));  // not before it is whole
  EXPECT_EQ(modeof(dir + "/" + o.tmp), 0600);   // nobody else reads it half made
  ASSERT_TRUE(closeout(o));
  EXPECT_EQ(modeof(path), 0644);
  EXPECT_EQ(modeof(dir + "/" + o.tmp), -1);
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(openout(o, path, 0600, why));
  std::fputs("dropped\n", o.f);
  dropout(o);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  ASSERT_TRUE(openout(o, path, 0600, why));
  ASSERT_TRUE(closeout(o));
  EXPECT_EQ(modeof(path), 0640);  // a file that was there keeps its mode
  umask(mask);
  std::filesystem::remove_all(dir);
}

/// Returns the names in folder dir.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Output, ThroughTheFoldersDescriptor) {
  std::string dir = std::filesystem::temp_directory_path() / "whoson-out-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::string why, moved = dir + "/moved";
  ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
  // Any name the folder takes, up to 255 bytes.
  std::string longest(255, 'n');
  output o;
  ASSERT_TRUE(openout(o, dir + "/d/" + longest, 0644, why)) << why;
  ASSERT_TRUE(closeout(o)) << std::strerror(errno);
  EXPECT_EQ(names(dir + "/d"), std::vector<std::string>{longest});
  // The folder renamed while it is written: the file, or nothing, lands
  // in the folder as it now is.
  ASSERT_TRUE(openout(o, dir + "/d/m", 0644, why)) << why;
  ASSERT_EQ(rename((dir + "/d").c_str(), moved.c_str()), 0);
  dropout(o);
  EXPECT_EQ(names(moved), std::vector<std::string>{longest});
  ASSERT_TRUE(openout(o, moved + "/m", 0644, why)) << why;
  ASSERT_EQ(rename(moved.c_str(), (dir + "/d").c_str()), 0);
  ASSERT_TRUE(closeout(o));
  EXPECT_EQ(names(dir + "/d"), (std::vector<std::string>{"m", longest}));
  EXPECT_FALSE(openout(o, dir + "/none/m", 0644, why));
  EXPECT_EQ(why, "No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(Output, LinksOnTheWay) {
  // The caller's own links, followed one name at a time: each case's
  // target, and the file replaced or why it is refused.
  std::string dir = std::filesystem::temp_directory_path() / "whoson-out-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
  const struct {
    std::string name, to;
  } links[] = {{"d/up", ".."},     {"d/f", "../f"},  {"loop", "loop"},
               {"none", "d/none"}, {"dirlink", "d"}, {"abs", dir + "/d/up/f"}};
  for (const auto& l : links)
    ASSERT_EQ(symlink(l.to.c_str(), (dir + "/" + l.name).c_str()), 0) << l.name;
  const struct {
    std::string target, path, why;
  } cases[] = {
      {"d/f", dir + "/d/../f", ""},
      {"d/up/d/up/f", dir + "/d/../d/../f", ""},
      {"abs", dir + "/d/../f", ""},
      {"dirlink/new", dir + "/d/new", ""},
      {"loop", "", "Too many levels of symbolic links"},
      {"none", "", "will not follow a symbolic link to nothing"},
      {"none/x", "", "No such file or directory"},
      {"dirlink", "", "not a regular file"},
      {"d/", "", "not a regular file"},
      {"f/x", "", "Not a directory"},
  };
  output o;
  std::string why;
  ASSERT_TRUE(openout(o, dir + "/f", 0644, why)) << why;
  ASSERT_TRUE(closeout(o));
  for (const auto& c : cases) {
    why.clear();
    bool good = openout(o, dir + "/" + c.target, 0644, why);
    EXPECT_EQ(good ? o.path : why, good ? c.path : c.why) << c.target;
    if (good) {
      EXPECT_TRUE(closeout(o)) << c.target;
    }
  }
  EXPECT_EQ(names(dir + "/d"), (std::vector<std::string>{"f", "new", "up"}));
  std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace wexport
