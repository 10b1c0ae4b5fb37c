/*
 * Compares the log's lines, times and parsed flags with exact expected values. The line and time
 * tests pass in a fixed moment, so they need no clock. The last test sends messages through say
 * into a pipe and checks just the text after the time, which isn't fixed there.
 */
#include "text/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace text {

namespace {

TEST(Log, Lines) {
  // 2027-01-03T05:40:17.123Z, and the forms of values a reader must take back.
  const int64_t at = 1'798'954'817'123;
  const struct {
    logformat form;
    std::vector<field> fields;
    const char* want;
  } cases[] = {
      {logformat::logfmt, {}, "time=2027-01-03T05:40:17.123Z level=WARN msg=\"a b\"\n"},
      {logformat::logfmt,
       {{"file", "/etc/a.yml"}, {"reason", "x: \"y\" = z"}, {"empty", ""}, {"nl", "a\nb\\"}},
       "time=2027-01-03T05:40:17.123Z level=WARN msg=\"a b\" file=/etc/a.yml "
       "reason=\"x: \\\"y\\\" = z\" empty=\"\" nl=\"a\\nb\\\\\"\n"},
      {logformat::logfmt,
       {{"tab", "a\tb"}, {"bell", "\a"}},
       "time=2027-01-03T05:40:17.123Z level=WARN msg=\"a b\" tab=\"a\\tb\" bell=\"\\u0007\"\n"},
      {logformat::json,
       {},
       "{\"time\":\"2027-01-03T05:40:17.123Z\",\"level\":\"WARN\",\"msg\":\"a b\"}\n"},
      {logformat::json,
       {{"reason", "x \"y\"\n"}, {"address", "[::1]:9788"}},
       "{\"time\":\"2027-01-03T05:40:17.123Z\",\"level\":\"WARN\",\"msg\":\"a b\","
       "\"reason\":\"x \\\"y\\\"\\n\",\"address\":\"[::1]:9788\"}\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(logline(c.form, at, level::warn, "a b", c.fields), c.want);
}

TEST(Log, Times) {
  EXPECT_EQ(rfc3339ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(rfc3339ms(999), "1970-01-01T00:00:00.999Z");
  // Division truncates toward zero: -1 / 1000 is 0 with remainder -1, so rfc3339ms takes one
  // second off and turns the remainder into 999 ms.
  EXPECT_EQ(rfc3339ms(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(rfc3339ms(951'782'400'000), "2000-02-29T00:00:00.000Z");
}

TEST(Log, LevelsAndFormats) {
  level l = level::info;
  for (auto [text, want] : {std::pair{"debug", level::debug},
                            {"info", level::info},
                            {"warn", level::warn},
                            {"error", level::error}}) {
    EXPECT_TRUE(parselevel(text, l)) << text;
    EXPECT_EQ(l, want) << text;
  }
  for (const char* bad : {"", "INFO", "warning", "debug "})
    EXPECT_FALSE(parselevel(bad, l)) << bad;
  logformat f = logformat::logfmt;
  EXPECT_TRUE(parselogformat("json", f));
  EXPECT_EQ(f, logformat::json);
  EXPECT_FALSE(parselogformat("text", f));
  // Below the least level nothing is written; with no logger, nothing.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  logger log;
  log.fd = fds[1];
  log.least = level::warn;
  say(&log, level::info, "not said");
  say(&log, level::error, "said");
  say(nullptr, level::error, "nowhere");
  // With the write end closed, read meets end of file instead of blocking if say wrote nothing.
  close(fds[1]);
  char buf[256];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  // A failed read gives -1, which as a string length would become huge.
  std::string out(buf, n > 0 ? n : 0);
  EXPECT_NE(out.find(" level=ERROR msg=said\n"), out.npos) << out;
  EXPECT_EQ(out.find("not said"), out.npos) << out;
}

}  // namespace

}  // namespace text
