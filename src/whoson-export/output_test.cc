#include "whoson-export/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
  EXPECT_EQ(modeof(o.tmp), 0600);               // nobody else reads it half made
  ASSERT_TRUE(closeout(o));
  EXPECT_EQ(modeof(path), 0644);
  EXPECT_EQ(modeof(o.tmp), -1);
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

}  // namespace
