#include "export/format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "export/output.h"

namespace {

TEST(Export, PromNumbers) {
  const struct {
    double x;
    const char* want;
  } cases[] = {{0, "0"},
               {1024, "1024"},
               {0.1, "0.1"},
               {233016.88888888888, "233016.88888888888"},
               {-2.5, "-2.5"},
               {std::numeric_limits<double>::infinity(), "+Inf"},
               {-std::numeric_limits<double>::infinity(), "-Inf"},
               {std::nan(""), "NaN"}};
  for (const auto& c : cases)
    EXPECT_EQ(promnum(c.x), c.want) << c.x;
}

TEST(Export, OutputReplacesOnlyWhenClosed) {
  std::string dir = std::filesystem::temp_directory_path() / "whoson-out-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::string path = dir + "/m";
  output o;
  ASSERT_TRUE(openout(o, path));
  std::fputs("new\n", o.f);
  EXPECT_FALSE(std::filesystem::exists(path));  // not before it is whole
  ASSERT_TRUE(closeout(o));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // readable by a collector
  ASSERT_TRUE(openout(o, path));
  std::fputs("dropped\n", o.f);
  dropout(o);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  std::filesystem::remove_all(dir);
}

}  // namespace
