#include "text/fmt.h"

#include <gtest/gtest.h>

namespace text {

namespace {

struct fmtcase {
  const char* tmpl;
  const char* name;
  const char* value;
  const char* want;
  int count;
};

TEST(FmtParse, Cases) {
  const fmtcase cases[] = {
      {"@-10.10USER|", "USER", "bob", "bob       |", 1},
      {"@-10.10USER|", "USER", "abcdefghijklmn", "abcdefghij|", 1},
      {"@2DL", "DL", "7", " 7", 1},
      {"@2DL", "DL", "12", "12", 1},
      {"@2DL", "DL", "123", "123", 1},
      {"(@BYTES @ @SPEEDK)", "BYTES", "512", "(512 @ @SPEEDK)", 1},
      {"@@USER", "USER", "bob", "@bob", 1},
      {"x@", "USER", "bob", "x@", 0},
      {"@-10.10USERNAME", "USER", "bob", "bob       NAME", 1},
      {"@-5USERUSER", "USER", "bob", "bob  USER", 1},
      {"@FLAG@USER", "USER", "bob", "@FLAGbob", 1},
      {"@USER@USER", "USER", "", "", 2},
      {"@USER@USER", "USER", "ab", "abab", 2},
      {"@-18.18TAGLINE online:", "LINE", "v", "v online:", 1},
      {"@-18.18TAGLINE online:", "ONLINE", "v", "@-18.18TAGLINE online:", 0},
      {"100% @USER %s", "USER", "%n", "100% %n %s", 1},
      {"@5.2USER", "USER", "abcdef", "   ab", 1},
      {"@.0USER|", "USER", "abc", "|", 1},
      {"@-3.1USER|", "USER", "abc", "a  |", 1},
      {"@+5USER", "USER", "ab", "ab", 1},  // unknown form: value whole
      {"@05USER", "USER", "ab", "ab", 1},  // a leading zero is printf's "0" flag
      {"@-05USER|", "USER", "ab", "ab|", 1},
      {"@0USER", "USER", "ab", "ab", 1},
      {"@5.05USER", "USER", "abcdefg", "abcde", 1},  // a precision may have one
      {"@-.2USER|", "USER", "abc", "ab|", 1},
      {"@-USER|", "USER", "ab", "ab|", 1},
      {"@.USER|", "USER", "ab", "|", 1},
      {"@2147483648USER", "USER", "ab", "ab", 1},  // above printf's INT_MAX
      {"@99999999999999999999USER", "USER", "ab", "ab", 1},
      {"@.99999999999999999999USER", "USER", "ab", "ab", 1},
      {"@3.2147483647USER", "USER", "ab", " ab", 1},
      {"@3.2147483648USER", "USER", "ab", "ab", 1},
      {"", "USER", "x", "", 0},
      {"@", "USER", "x", "@", 0},
      {"no marker", "USER", "x", "no marker", 0},
      {"@USER", "", "x", "@USER", 0},
      {"@US@ER", "US@ER", "x", "@US@ER", 0},
  };
  for (const fmtcase& c : cases) {
    fmt_text t = makefmt(c.tmpl);
    EXPECT_EQ(fmtparse(t, '@', c.name, c.value), c.count) << c.tmpl;
    EXPECT_EQ(fmtjoin(t), c.want) << c.tmpl << " / " << c.name;
  }
}

TEST(FmtParse, ValuesAreNeverSearchedAgain) {
  // Each template filled name by name: a value that holds a marker, or is
  // one, stays as it is.
  const struct {
    const char* tmpl;
    std::vector<std::pair<const char*, const char*>> fills;
    const char* want;
  } cases[] = {
      {"@TAGLINE|@ACTION|@USER",
       {{"TAGLINE", "@ACTION @USER"}, {"ACTION", "Put: 100%.zip @USER"}, {"USER", "bob"}},
       "@ACTION @USER|Put: 100%.zip @USER|bob"},
      {"Put: @FILE (@BYTES @ @SPEEDK)",
       {{"FILE", "a@b"}, {"BYTES", "512"}, {"SPEED", "12.5"}},
       "Put: a@b (512 @ 12.5K)"},
  };
  for (const auto& c : cases) {
    fmt_text t = makefmt(c.tmpl);
    for (auto [name, value] : c.fills)
      fmtparse(t, '@', name, value);
    EXPECT_EQ(fmtjoin(t), c.want) << c.tmpl;
  }
}

TEST(FmtParse, LargeWidthAndLongCut) {
  fmt_text t = makefmt("@500USER");
  fmtparse(t, '@', "USER", "x");
  EXPECT_EQ(fmtjoin(t), std::string(499, ' ') + "x");
  fmt_text d = makefmt("[@-33.33CWD]");
  fmtparse(d, '@', "CWD", std::string(200, 'd'));
  EXPECT_EQ(fmtjoin(d), "[" + std::string(33, 'd') + "]");
}

TEST(FmtParse, OrderDoesNotMatterForTheEntryNames) {
  const char* tmpl = " [@FLAG] @-10.10USER @-18.18TAGLINE @ACTION\n   @-12.12GROUP";
  fmt_text a = makefmt(tmpl), b = makefmt(tmpl);
  const char* names[] = {"FLAG", "USER", "TAGLINE", "ACTION", "GROUP"};
  for (int i = 0; i < 5; i++)
    fmtparse(a, '@', names[i], names[(i + 1) % 5]);
  for (int i = 4; i >= 0; i--)
    fmtparse(b, '@', names[i], names[(i + 1) % 5]);
  EXPECT_EQ(fmtjoin(a), fmtjoin(b));
  EXPECT_EQ(fmtjoin(a), " [USER] TAGLINE    ACTION             GROUP\n   FLAG        ");
}

TEST(FmtParse, PlansFilledMatchFreshFills) {
  // One plan filled many times, with values of many lengths, against a
  // fresh text for each fill.
  const char* tmpl = "@-5.5A| template text |@B|@-40C|@D@B";
  const size_t lens[] = {0, 1, 2, 4, 5, 6, 8, 33, 40, 64, 200};
  const std::string_view names[] = {"A", "B", "C", "D"};
  const fmt_text plan = fmtplan(tmpl, names);
  for (size_t a : lens)
    for (size_t b : lens) {
      std::string va(a, 'a'), vb(b, 'b'), vc(b / 2, 'c'), vd = va + vb;
      fmt_text fresh = makefmt(tmpl);
      fmtparse(fresh, '@', "A", va);
      fmtparse(fresh, '@', "B", vb);
      fmtparse(fresh, '@', "C", vc);
      fmtparse(fresh, '@', "D", vd);
      const std::string_view values[] = {va, vb, vc, vd};
      std::string out = "kept:";
      fmtfill(plan, values, out);
      ASSERT_EQ(out, "kept:" + fmtjoin(fresh)) << a << " " << b;
    }
  std::string out;
  fmtfill(plan, {}, out);  // no values: the placeholders filled with nothing
  EXPECT_EQ(out, "     | template text ||" + std::string(40, ' ') + "|");
}

TEST(FmtParse, OneMarkerPerText) {
  fmt_text t = makefmt("#A @B");
  EXPECT_EQ(fmtparse(t, '#', "A", "1"), 1);
  EXPECT_EQ(fmtparse(t, '@', "B", "2"), 0);  // split at "#" already
  EXPECT_EQ(fmtjoin(t), "1 @B");
  std::string out;
  fmtfill(makefmt("never split"), {}, out);
  EXPECT_EQ(out, "never split");
}

}  // namespace

}  // namespace text
