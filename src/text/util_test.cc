/*
 * Checks the age, whitespace, line-reading and number-writing helpers against literal results or
 * the standard library's own output. The age test pins the shared clock pointer for its duration
 * and must release it. The putfixed1 test uses printf as its reference, first on chosen edge
 * values and then on a repeatable pseudo-random run.
 */
#include "text/util.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/clock.h"

namespace text {

namespace {

TEST(MakeAge, Edges) {
  const timeval now{1'800'000'000, 0};
  fixedclock = &now;
  // Two units are shown and the rest is cut, not rounded: 7199 s is "1h 59m", and 90061 s (a day,
  // an hour, a minute and a second) is "1d 1h".
  const struct {
    int64_t ago;
    const char* want;
  } cases[] = {
      {-5, "0"},
      {0, "0"},
      {1, "0m 1s"},
      {59, "0m 59s"},
      {60, "1m 0s"},
      {119, "1m 59s"},
      {3599, "59m 59s"},
      {3600, "1h 0m"},
      {7199, "1h 59m"},
      {86399, "23h 59m"},
      {86400, "1d 0h"},
      {90061, "1d 1h"},
      {8640000, "100d 0h"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(makeage(static_cast<int32_t>(now.tv_sec - c.ago)), c.want) << c.ago;
  // 64-bit arithmetic: the oldest stored stamp still gives its true age.
  int64_t d = now.tv_sec - int64_t{INT32_MIN};
  // Here d is 3947483648, more than an int32_t holds, which gives "45688d 11h".
  EXPECT_EQ(makeage(INT32_MIN),
            std::to_string(d / 86400) + "d " + std::to_string(d % 86400 / 3600) + "h");
  // This stamp lies after now, so the age is negative and shows as "0".
  EXPECT_EQ(makeage(INT32_MAX), "0");
  // fixedclock points at a local of this test; left set, it would dangle for whatever reads the
  // clock next.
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
    // trim writes in place, so it needs a copy rather than the literal.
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
  // size must not exceed these 400 bytes.
  char buf[400];
  while (fgetsnolfs(buf, size, f))
    out += std::string(buf) + "|";
  fclose(f);
  return out;
}

TEST(FgetsNoLfs, Pieces) {
  EXPECT_EQ(lines("abc\r\ndef\n", 300), "abc|def|");
  EXPECT_EQ(lines("\n\nx", 300), "||x|");
  // fgets stops at LF, not at CR, so "a\rb\rc\n" is read as one line and the cut at its first CR
  // drops b and c.
  EXPECT_EQ(lines("a\rb\rc\nd", 300), "a|d|");
  EXPECT_EQ(lines(std::string("ab\0cd\nef", 8), 300), "ab|ef|");
  EXPECT_EQ(lines("abcdefgh\n", 4), "abc|def|gh|");
  EXPECT_EQ(lines("", 300), "");
  std::string longline(300, 'x');
  EXPECT_EQ(lines(longline + "\n", 300), std::string(299, 'x') + "|x|");
  // The 299 bytes fill the buffer, so the newline is left for the next call, which returns an
  // empty line.
  EXPECT_EQ(lines(std::string(299, 'y') + "\n", 300), std::string(299, 'y') + "||");
}

}  // namespace

namespace {

/// Returns what printf's "%.1f" gives for x.
std::string printf1(double x) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

std::string fixed1(double x) {
  char buf[512];
  return std::string(buf, putfixed1(x, buf));
}

TEST(PutFixed1, AgreesWithPrintf) {
  // 0.25 is an exact tie and rounds to the even 0.2, while 0.45 is stored slightly above its
  // decimal value and gives 0.5. -0.04 keeps its sign as "-0.0". From 1e17 on, x * 10 reaches the
  // 1e18 limit and putfixed1 hands over to snprintf.
  const double cases[] = {0.0,
                          -0.0,
                          0.05,
                          0.25,
                          0.35,
                          0.45,
                          2.45,
                          256.0,
                          512.0,
                          -512.0,
                          -0.04,
                          -0.05,
                          0.95,
                          9.95,
                          99.95,
                          1e15 + 0.25,
                          4294967295.0 / 1024 / 1e-7,
                          1e17,
                          1e18,
                          1e300,
                          -1e300,
                          5e-324,
                          0.1,
                          1.0 / 3,
                          2.0 / 3,
                          1048576.0 / 1024 / 4.003};
  for (double x : cases)
    EXPECT_EQ(fixed1(x), printf1(x)) << x;
  uint64_t seed = 88172645463325252u;  // xorshift: the same values every run
  for (int i = 0; i < 200000; i++) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    // The quotient stays below 2^45 (under 2^22 divided by at least 2^-23), far from the snprintf
    // limit. Bit 30 of the seed picks the sign.
    double x = static_cast<double>(seed % 4294967296u) / 1024.0 /
               (static_cast<double>((seed >> 32) % 100000 + 1) / (1 << (seed % 24)));
    x = seed & (1u << 30) ? -x : x;
    ASSERT_EQ(fixed1(x), printf1(x)) << x;
  }
}

TEST(PutUint, Digits) {
  char buf[32];
  // UINT64_MAX has 20 digits, the most putuint writes.
  const uint64_t cases[] = {0, 7, 10, 4294967295u, UINT64_MAX};
  for (uint64_t v : cases)
    EXPECT_EQ(std::string(buf, putuint(v, buf)), std::to_string(v));
}

}  // namespace

}  // namespace text
