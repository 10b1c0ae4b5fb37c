/*
 * Checks the two number parsers by tables of accepted and refused texts, then runs whole command
 * lines through parsetopargs. A refused row is checked for its refusal alone, so its other
 * expected fields are only fillers. The filter is compared through filtertext, which makes the
 * last test cover that wording too.
 */
#include "whoson-top/options.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <vector>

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
      // The value is summed digit by digit in binary floating point, so it is compared to within a
      // few rounding steps and not bit for bit.
      EXPECT_DOUBLE_EQ(d, c.want) << c.in;
    }
  }
}

// The twenty nines are above INT64_MAX, the upper bound given to the parser, and must be refused,
// not wrapped or cut to fit.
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

TEST(Options, FormatAndFilter) {
  const struct {
    std::vector<const char*> args;
    int status;  // -1 to go on
    bool csv;
    const char* keep;  // as the choices line words it
  } cases[] = {
      {{"-b", "--format", "csv"}, -1, true, ""},
      {{"-b", "-f", "json"}, -1, false, ""},
      {{"--format=csv"}, 2, false, ""},  // the screen has no format
      {{"-b", "--format", "xml"}, 2, false, ""},
      {{"--user", "a*", "--action", "upload,idle"}, -1, false, "user a*, actions upload,idle"},
      {{"-a", "command,snooping"}, -1, false, "actions snooping,command"},
      {{"-u", "[ab]*"}, -1, false, "user [ab]*"},
      {{"--action", "uploads"}, 2, false, ""},
      {{"--user", ""}, 2, false, ""},
  };
  for (const auto& c : cases) {
    // getopt skips the first entry as the program's name, so the options under test have to start
    // at index 1.
    std::vector<char*> argv{const_cast<char*>("whoson-top")};
    for (const char* a : c.args)
      argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    topoptions o;
    // getopt keeps its place in globals between calls; with glibc, 0 rather than 1 also resets its
    // internal scanning state.
    optind = 0;  // getopt starts afresh
    opterr = 0;
    testing::internal::CaptureStderr();
    // The closing null pointer is in the vector, as in a real argv, but is not counted in argc,
    // hence the - 1.
    int status = parsetopargs(static_cast<int>(argv.size()) - 1, argv.data(), o);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.args[0];
    if (status == -1) {
      EXPECT_EQ(o.csv, c.csv) << c.args[0];
      EXPECT_EQ(filtertext(o.keep), c.keep) << c.args[0];
    }
  }
}

}  // namespace

}  // namespace top
