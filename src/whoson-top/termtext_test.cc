#include "whoson-top/termtext.h"

#include <gtest/gtest.h>

#include <clocale>

namespace top {

namespace {

/// The tests run in a UTF-8 locale, as a terminal that shows them does.
struct TermText : testing::Test {
  std::string old;
  void SetUp() override {
    old = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
      GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, old.c_str()); }
};

const char fffd[] = "\xef\xbf\xbd";

TEST_F(TermText, ShownAndMeasured) {
  const struct {
    std::string_view in;
    std::string want;
    int cols;
    std::string ascii;  // with utf8 false
  } cases[] = {
      {"alice", "alice", 5, "alice"},
      {"a\x1b[2Jb\x7f\t", "a?[2Jb??", 8, "a?[2Jb??"},
      {"caf\xc3\xa9", "caf\xc3\xa9", 4, "caf?"},
      {"\xe5\xb1\xb1\xe7\x94\xb0", "\xe5\xb1\xb1\xe7\x94\xb0", 4, "??"},  // CJK: two columns each
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2, "?"},
      {"e\xcc\x81", "e\xcc\x81", 1, "e?"},  // a combining accent takes no column
      {"\xc2\x85", "?", 1, "?"},            // a C1 control
      {"a\xe2\x80\x8b"
       "b",
       std::string("a") + fffd + "b", 3, "a?b"},  // a zero-width space
      {"\xe2\x80\xae"
       "x",
       std::string(fffd) + "x", 2, "?x"},  // a bidi override
      {"\xef\xbb\xbf", fffd, 1, "?"},      // the BOM
      {"\xf3\xa0\x80\x81", fffd, 1, "?"},  // a tag character
      {"\xe2\x80\xa8", fffd, 1, "?"},      // the line separator
      {"\xef\xb7\x90", fffd, 1, "?"},      // a noncharacter
      {"\xff"
       "a",
       std::string(fffd) + "a", 2, "?a"},
      {"\xcd\xb8", fffd, 1, "?"},  // unassigned: the locale gives it no width
  };
  for (const auto& c : cases) {
    std::string out, ascii;
    screentext(c.in, true, out);
    screentext(c.in, false, ascii);
    EXPECT_EQ(out, c.want) << c.in;
    EXPECT_EQ(columns(out), c.cols) << c.in;
    EXPECT_EQ(ascii, c.ascii) << c.in;
    std::string again;
    screentext(out, true, again);
    EXPECT_EQ(again, out) << "shown twice: " << c.in;
  }
}

TEST_F(TermText, CellsTakeTheirColumnsExactly) {
  const struct {
    std::string_view in;
    int cols;
    std::string want;
  } cases[] = {
      {"alice", 8, "alice   "},
      {"alice", 5, "alice"},
      {"alice", 4, "ali~"},
      {"alice", 1, "~"},
      {"alice", 0, ""},
      {"\xe5\xb1\xb1\xe7\x94\xb0\xe5\xb1\xb1", 6, "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xb1\xb1"},
      {"\xe5\xb1\xb1\xe7\x94\xb0\xe5\xb1\xb1", 5, "\xe5\xb1\xb1\xe7\x94\xb0~"},
      {"\xe5\xb1\xb1\xe7\x94\xb0\xe5\xb1\xb1", 4, "\xe5\xb1\xb1 ~"},  // no half of a wide one
      {"e\xcc\x81"
       "tude",
       3, "e\xcc\x81t~"},
  };
  for (const auto& c : cases) {
    std::string out;
    putcell(c.in, c.cols, out);
    EXPECT_EQ(out, c.want) << c.in << " in " << c.cols;
    EXPECT_EQ(columns(out), std::max(c.cols, 0)) << c.in << " in " << c.cols;
  }
}

}  // namespace

}  // namespace top
