/*
 * Feeds key codes straight to applykey, with no terminal, and checks both the result it returns
 * and what it changed in the viewstate. The first three tests each press a run of keys on one
 * view, so a step starts from what the steps before it left, and their order matters. The
 * scrolling test instead takes a fresh view for each case and compares only the top row.
 */
#include "whoson-top/keys.h"

#include <gtest/gtest.h>

namespace top {

namespace {

TEST(Keys, EachKeyActsAtOnce) {
  viewstate v;
  EXPECT_EQ(applykey(v, 's', 0, 10), keyresult::redraw);
  EXPECT_EQ(v.sort, sortby::age);
  // The cycle has four orders: a new view sorts by user, one press gives age, two more reach idle,
  // and the fourth comes back to user.
  applykey(v, 's', 0, 10);
  applykey(v, 's', 0, 10);
  EXPECT_EQ(v.sort, sortby::idle);
  applykey(v, 's', 0, 10);
  EXPECT_EQ(v.sort, sortby::user);
  EXPECT_EQ(applykey(v, 'r', 0, 10), keyresult::redraw);
  EXPECT_TRUE(v.reverse);
  EXPECT_EQ(applykey(v, 'i', 0, 10), keyresult::redraw);
  EXPECT_TRUE(v.hideidle);
  // With 100 rows and a page of 10, a top of 5 is in range, so clamping alone would leave it
  // there; the 0 expected after the first press needs the reset.
  v.top = 5;
  for (transfers want : {transfers::uploads, transfers::downloads, transfers::all}) {
    EXPECT_EQ(applykey(v, 't', 100, 10), keyresult::redraw);
    EXPECT_EQ(v.only, want);
    EXPECT_EQ(v.top, 0);  // another set of rows: from its first
  }
  EXPECT_EQ(applykey(v, ' ', 0, 10), keyresult::refresh);
  EXPECT_EQ(applykey(v, 'x', 0, 10), keyresult::none);
  EXPECT_EQ(applykey(v, 'q', 0, 10), keyresult::quit);
  EXPECT_EQ(applykey(v, 3, 0, 10), keyresult::quit);  // Ctrl-C
  EXPECT_EQ(applykey(v, kresize, 0, 10), keyresult::redraw);
}

TEST(Keys, HelpGoesBackOnAnyKey) {
  viewstate v;
  applykey(v, '?', 0, 10);
  EXPECT_TRUE(v.help);
  EXPECT_EQ(applykey(v, 'q', 0, 10), keyresult::redraw);  // back, not quit
  EXPECT_FALSE(v.help);
  applykey(v, '?', 0, 10);
  EXPECT_EQ(applykey(v, 3, 0, 10), keyresult::quit);  // Ctrl-C always quits
}

TEST(Keys, TheFilterIsTypedThenSet) {
  viewstate v;
  applykey(v, '/', 0, 10);
  EXPECT_TRUE(v.editing);
  for (int c :
       std::initializer_list<int>{'b', 'o', 'x', kbackspace, 'b', 0xc3, 0xa9, 127, 'q', 's'})
    EXPECT_EQ(applykey(v, c, 0, 10), keyresult::redraw) << c;
  // The first backspace takes the x, leaving "bo"; the next b makes "bob". The two bytes of é are
  // then added one by one, and the single 127 removes both before q and s.
  EXPECT_EQ(v.edit, "bobqs");  // q and s typed, not acted on; é went whole
  EXPECT_EQ(v.filter, "");
  EXPECT_EQ(v.sort, sortby::user);
  applykey(v, '\r', 0, 10);
  EXPECT_FALSE(v.editing);
  EXPECT_EQ(v.filter, "bobqs");
  applykey(v, '/', 0, 10);
  applykey(v, 'x', 0, 10);
  applykey(v, 27, 0, 10);  // Escape leaves the filter as it was
  EXPECT_EQ(v.filter, "bobqs");
  applykey(v, '/', 0, 10);
  applykey(v, kenter, 0, 10);  // "/" and Enter alone clear it
  EXPECT_EQ(v.filter, "");
}

// With 200 rows and a page of 36, the last top is 200 - 36 = 164, so a page down from 150 stops
// there and not at 186. In the last case 190 is first cut to 14, moves to 15 and is cut to 14
// again.
TEST(Keys, Scrolling) {
  const struct {
    int top, key, rows, page, want;
  } cases[] = {
      {0, kdown, 200, 36, 1},         {0, kup, 200, 36, 0},
      {5, kup, 200, 36, 4},           {0, kpagedown, 200, 36, 36},
      {150, kpagedown, 200, 36, 164}, {100, kpageup, 200, 36, 64},
      {10, kpageup, 200, 36, 0},      {0, kend, 200, 36, 164},
      {100, khome, 200, 36, 0},       {0, kend, 10, 36, 0},
      {0, kdown, 10, 36, 0},          {190, kdown, 50, 36, 14},  // rows gone since: back in range
  };
  for (const auto& c : cases) {
    viewstate v;
    v.top = c.top;
    applykey(v, c.key, c.rows, c.page);
    EXPECT_EQ(v.top, c.want) << c.top << " " << c.key << " " << c.rows;
  }
}

}  // namespace

}  // namespace top
