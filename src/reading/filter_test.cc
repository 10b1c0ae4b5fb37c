/*
 * Exercises the --user and --action filter by tables of cases: the list parser on its own, then
 * filters built through setfilteropt and applied to one fixed session, alice uploading. Each row
 * of the second table starts from a default filter, so no row sees what another one set.
 */
#include "reading/filter.h"

#include <gtest/gtest.h>

namespace reading {

namespace {

TEST(Filter, ActionLists) {
  using listing::doing;
  auto bit = [](doing d) { return 1u << static_cast<int>(d); };
  const struct {
    const char* list;
    bool good;
    unsigned set;
  } cases[] = {
      {"upload", true, bit(doing::upload)},
      {"download,idle", true, bit(doing::download) | bit(doing::idle)},
      {"snooping,command,upload,upload", true,
       bit(doing::snooping) | bit(doing::command) | bit(doing::upload)},
      {"", false, 0},
      {"upload,", false, 0},
      {",upload", false, 0},
      {"Upload", false, 0},
      {"uploads", false, 0},
      {"upload download", false, 0},
  };
  for (const auto& c : cases) {
    // 99 has four bits set and no good row expects more than three, so a value left from before
    // the call can't pass for a parsed one.
    unsigned set = 99;
    EXPECT_EQ(parseactions(c.list, set), c.good) << c.list;
    EXPECT_EQ(set, c.good ? c.set : 99u) << c.list;  // a bad list changes nothing
  }
}

TEST(Filter, KeepsWhatMatchesBoth) {
  session s{};
  s.user = "alice";
  s.action = listing::doing::upload;
  const struct {
    const char* user;
    const char* actions;  // null for every action
    bool kept;
  } cases[] = {
      {"", nullptr, true},        {"alice", nullptr, true},    {"a*", nullptr, true},
      {"?lice", "upload", true},  {"[ab]lice", nullptr, true}, {"al", nullptr, false},
      {"*ce", "download", false}, {"bob", "upload", false},    {"A*", nullptr, false},
      {"", "idle,upload", true},  {"", "idle,command", false}, {"[!a]*", nullptr, false},
  };
  std::string why;
  for (const auto& c : cases) {
    filter f;
    EXPECT_EQ(narrows(f), false);
    // An empty user or null actions means the option is not given at all; passing "" instead would
    // be refused, as the check after the loop shows.
    ASSERT_TRUE(!*c.user || setfilteropt('u', c.user, f, why));
    ASSERT_TRUE(!c.actions || setfilteropt('a', c.actions, f, why));
    EXPECT_EQ(narrows(f), *c.user || c.actions) << c.user;
    EXPECT_EQ(keeps(f, s), c.kept) << c.user << " " << (c.actions ? c.actions : "");
  }
  filter f;
  EXPECT_FALSE(setfilteropt('u', "", f, why));  // an empty pattern is a mistake
  EXPECT_EQ(why, "empty; give a shell glob, as in 'car*'");
}

}  // namespace

}  // namespace reading
