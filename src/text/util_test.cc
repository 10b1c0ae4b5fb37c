#include "text/util.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/clock.h"

namespace {

TEST(MakeAge, Edges) {
  const timeval now{1'800'000'000, 0};
  fixedclock = &now;
  const struct {
    int64_t ago;
    const char* want;
  } cases[] = {
      {-5, "0"},          {0, "0"},           {1, "0m 1s"},
      {59, "0m 59s"},     {60, "1m 0s"},      {119, "1m 59s"},
      {3599, "59m 59s"},  {3600, "1h 0m"},    {7199, "1h 59m"},
      {86399, "23h 59m"}, {86400, "1d 0h"},   {90061, "1d 1h"},
      {8640000, "100d 0h"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(makeage(static_cast<int32_t>(now.tv_sec - c.ago)), c.want) << c.ago;
  // 64-bit arithmetic: the oldest stored stamp still gives its true age.
  int64_t d = now.tv_sec - int64_t{INT32_MIN};
  EXPECT_EQ(makeage(INT32_MIN), std::to_string(d / 86400) + "d " +
                                    std::to_string(d % 86400 / 3600) + "h");
  EXPECT_EQ(makeage(INT32_MAX), "0");
  fixedclock = nullptr;
}

TEST(Trim, Cases) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"NOOP", "NOOP"},
      {"  LIST   -la  /pub\r\n", "LIST -la /pub"},
      {"a\tb\t\tc", "a b c"},
      {"\x01x\x7f \xa0y\xff", "\x01x\x7f \xa0y\xff"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(trim(s.data()), s.data());
    EXPECT_STREQ(s.c_str(), c.want) << c.in;
  }
  EXPECT_EQ(trim(nullptr), nullptr);
}

/// Returns every line fgetsnolfs gives for text, with size bytes, "|"-joined.
std::string lines(const std::string& text, int size) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::string out;
  char buf[400];
  while (fgetsnolfs(buf, size, f))
    out += std::string(buf) + "|";
  fclose(f);
  return out;
}

TEST(FgetsNoLfs, Pieces) {
  EXPECT_EQ(lines("abc\r\ndef\n", 300), "abc|def|");
  EXPECT_EQ(lines("\n\nx", 300), "||x|");
  EXPECT_EQ(lines("a\rb\rc\nd", 300), "a|d|");
  EXPECT_EQ(lines(std::string("ab\0cd\nef", 8), 300), "ab|ef|");
  EXPECT_EQ(lines("abcdefgh\n", 4), "abc|def|gh|");
  EXPECT_EQ(lines("", 300), "");
  std::string longline(300, 'x');
  EXPECT_EQ(lines(longline + "\n", 300), std::string(299, 'x') + "|x|");
  EXPECT_EQ(lines(std::string(299, 'y') + "\n", 300), std::string(299, 'y') + "||");
}

}  // namespace
