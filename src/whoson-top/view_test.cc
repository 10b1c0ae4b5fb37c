#include "whoson-top/view.h"

#include <gtest/gtest.h>

namespace top {

namespace {

/// Returns a row; rate and idle as given.
row mkrow(int slot,
          const char* user,
          listing::doing d,
          int64_t online,
          double idle,
          double rate = 0,
          const char* dir = "/") {
  row r{};
  r.slot = slot;
  r.user = user;
  r.look = d;
  r.online = online;
  r.idle = idle;
  r.rate = rate;
  r.dir = dir;
  return r;
}

/// Returns the users of the rows that v keeps, in its order.
std::string order(const snapshot& snap, const viewstate& v) {
  std::vector<int> shown;
  rowsshown(snap, v, shown);
  std::string out;
  for (int i : shown)
    out += (out.empty() ? "" : " ") + snap.rows[i].user;
  return out;
}

TEST(View, SortsFiltersAndHides) {
  snapshot snap;
  snap.rows = {mkrow(0, "dave", listing::doing::idle, 50, 900, 0, "/pub/Music"),
               mkrow(1, "alice", listing::doing::upload, 10, 3, 1000, "/incoming"),
               mkrow(2, "carol", listing::doing::command, 70, 1),
               mkrow(3, "bob", listing::doing::download, 30, 2, 5000, "/pub/iso"),
               mkrow(4, "alice", listing::doing::idle, 20, 60)};
  const struct {
    sortby sort;
    bool reverse, hideidle;
    const char* filter;
    const char* want;
    transfers only = transfers::all;
  } cases[] = {
      {sortby::user, false, false, "", "alice alice bob carol dave"},
      {sortby::user, true, false, "", "dave carol bob alice alice"},
      {sortby::age, false, false, "", "carol dave bob alice alice"},
      {sortby::action, false, false, "", "bob alice alice carol dave"},
      {sortby::idle, false, false, "", "dave alice alice bob carol"},
      {sortby::idle, true, false, "", "carol bob alice alice dave"},
      {sortby::user, false, true, "", "alice bob carol"},
      {sortby::user, false, false, "PUB", "bob dave"},  // the directory, either case
      {sortby::user, false, false, "lic", "alice alice"},
      {sortby::user, false, true, "pub", "bob"},
      {sortby::user, false, false, "nobody", ""},
      {sortby::user, false, false, "", "alice", transfers::uploads},
      {sortby::user, false, false, "", "bob", transfers::downloads},
      {sortby::action, true, true, "o", "bob", transfers::downloads},
      {sortby::user, false, false, "pub", "", transfers::uploads},
  };
  for (const auto& c : cases) {
    viewstate v;
    v.sort = c.sort;
    v.reverse = c.reverse;
    v.hideidle = c.hideidle;
    v.filter = c.filter;
    v.only = c.only;
    EXPECT_EQ(order(snap, v), c.want) << sortname(c.sort) << " " << c.reverse << " " << c.filter;
  }
}

TEST(View, Holds) {
  EXPECT_TRUE(holds("alice", ""));
  EXPECT_TRUE(holds("/Pub/x", "pub"));
  EXPECT_FALSE(holds("al", "alice"));
  EXPECT_FALSE(holds("caf\xc3\xa9", "CAF\xc3\x89"));  // ASCII letters alone fold
}

}  // namespace

}  // namespace top
