#include "whoson-top/options.h"

#include <gtest/gtest.h>

namespace top {

namespace {

TEST(Options, Delays) {
  const struct {
    const char* in;
    bool good;
    double want;
  } cases[] = {{"2", true, 2},
               {"0.1", true, 0.1},
               {".5", true, 0.5},
               {"3600", true, 3600},
               {"3600.0", true, 3600},
               {"1.", true, 1},
               {"0.09", false, 0},
               {"0", false, 0},
               {"3600.01", false, 0},
               {"-1", false, 0},
               {"1e2", false, 0},
               {"", false, 0},
               {".", false, 0},
               {"1.2.3", false, 0},
               {" 2", false, 0},
               {"nan", false, 0},
               {"inf", false, 0},
               {"0x10", false, 0},
               {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    double d = -1;
    EXPECT_EQ(parsedelay(c.in, d), c.good) << c.in;
    if (c.good) {
      EXPECT_DOUBLE_EQ(d, c.want) << c.in;
    }
  }
}

TEST(Options, Counts) {
  const struct {
    const char* in;
    bool good;
    long want;
  } cases[] = {
      {"1", true, 1},   {"300", true, 300}, {"0", false, 0}, {"-1", false, 0},
      {"+1", false, 0}, {"1x", false, 0},   {"", false, 0},  {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    long n = -1;
    EXPECT_EQ(parsecount(c.in, n), c.good) << c.in;
    if (c.good) {
      EXPECT_EQ(n, c.want) << c.in;
    }
  }
}

}  // namespace

}  // namespace top
