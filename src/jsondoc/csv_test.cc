/*
 * Checks the CSV form against the JSON form of the same session, so that the two cannot drift
 * apart. The header is compared with the keys of a parsed jsonsession, and rows are compared
 * whole, which also fixes the columns around the field under test.
 */
#include "jsondoc/csv.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jsondoc/json.h"

namespace jsondoc {

namespace {

/// An idle session with tagline t, at slot 3.
reading::session idler(const std::string& t) {
  // The members not set below stay at their defaults; for an idle session file, bytes and rate
  // come out as null, hence the three empty fields after "idle".
  reading::session s{};
  s.slot = 3;
  s.pid = 42;
  s.user = "ann";
  s.group = "staff";
  s.gid = 50;
  s.tagline = t;
  s.cwd = "/site";
  s.command = "NOOP";
  s.login = 1000;
  s.actsec = 2000;
  // Half a second, so the activity time reads 2000 + 0.5 = 2000.5.
  s.actusec = 500000;
  s.action = listing::doing::idle;
  return s;
}

TEST(Csv, HeaderIsTheJsonKeys) {
  std::string head;
  // ordered_json keeps the keys as written; plain json would sort them and the header would not
  // match.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(jsonsession(idler("")));
  for (const auto& [key, value] : j.items())
    head += (head.empty() ? "" : ",") + key;
  EXPECT_EQ(csvhead(), head + "\r\n");
  EXPECT_TRUE(csvhead().starts_with("slot,pid,user,")) << csvhead();
  EXPECT_TRUE(csvhead().ends_with(",hidden\r\n")) << csvhead();
}

TEST(Csv, Texts) {
  const struct {
    std::string tagline;
    const char* field;
  } cases[] = {
      {"plain words", "plain words"},
      {"", "\"\""},  // an empty text, not null
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"=HYPERLINK(\"x\")", "\"=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"+1\""},
      {"-1", "\"-1\""},
      {"@SUM(A1)", "\"@SUM(A1)\""},
      {"a=b", "a=b"},
      {"back\\slash", "back\\slash"},
      {"esc\x1b[2J", "esc\\u001b[2J"},
      {"tab\there", "tab\\there"},
      {"nul\x01", "nul\\u0001"},
      {"caf\xc3\xa9 \xe5\xb1\xb1", "caf\xc3\xa9 \xe5\xb1\xb1"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    // A new string for each case, because csvsession appends.
    std::string row;
    csvsession(idler(c.tagline), row);
    EXPECT_EQ(row, std::string("3,42,ann,staff,50,") + c.field +
                       ",/site,NOOP,1000,2000.5,idle,,,,false\r\n")
        << c.tagline;
  }
}

TEST(Csv, NumbersAndNullsAsJsonHasThem) {
  reading::session s = idler("t");
  // No group is null and gives an empty field with no quotes, unlike an empty text, which gives
  // "".
  s.group.reset();
  s.action = listing::doing::upload;
  s.command = "STOR a,b.zip\r\n";
  s.file = "a,b.zip";
  s.bytes = 4096;
  // A rate with no short decimal form, so the expected digits are taken from the JSON library.
  s.rate = 1024.0 / 3;
  s.hidden = true;
  s.pid = -7;
  std::string row;
  csvsession(s, row);
  nlohmann::json j = nlohmann::json::parse(jsonsession(s));
  EXPECT_EQ(row, "3,-7,ann,,50,t,/site,\"STOR a,b.zip\r\n\",1000,2000.5,upload,\"a,b.zip\",4096," +
                     j["bytes_per_second"].dump() + ",true\r\n");
}

}  // namespace

}  // namespace jsondoc
