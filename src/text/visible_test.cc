/*
 * Feeds visibletext and utf8decode hidden code points, their neighbours, control characters and
 * malformed UTF-8, and compares the bytes that come out. A small encoder builds the inputs from
 * code points, so the range tables can be written as numbers. The malformed cases are spelled out
 * as raw bytes, since the encoder takes whole code points.
 */
#include "text/visible.h"

#include <gtest/gtest.h>

#include <string>

namespace text {

namespace {

/// Returns cp in UTF-8.
std::string utf8(uint32_t cp) {
  // The lead byte carries the top bits and each later byte six more: U+4E2D gives E4 B8 AD.
  // Surrogates aren't rejected, so callers must not pass them if they want valid UTF-8.
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xc0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xe0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    s += static_cast<char>(0xf0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    s += static_cast<char>(0x80 | (cp & 0x3f));
  }
  return s;
}

const std::string fffd = "\xef\xbf\xbd";

TEST(Visible, HiddenCodePoints) {
  // Each one shows as U+FFFD between two letters; so does its first and
  // last neighbour inside its range, and the one beside is kept.
  const struct {
    // Both ends of each row are tried. The noncharacters at the end of a plane are matched by
    // mask, not by the range table: 0x1ffff & 0xfffe is 0xfffe.
    uint32_t first, last;
    const char* what;
  } hidden[] = {
      {0x00ad, 0x00ad, "soft hyphen"},
      {0x034f, 0x034f, "combining grapheme joiner"},
      {0x061c, 0x061c, "ALM"},
      {0x115f, 0x1160, "Hangul fillers"},
      {0x180b, 0x180f, "Mongolian selectors, vowel separator"},
      {0x200b, 0x200f, "ZWSP ZWNJ ZWJ LRM RLM"},
      {0x2028, 0x202e, "line and paragraph separators, embeddings and overrides"},
      {0x2060, 0x206f, "WJ, invisible operators, isolates"},
      {0x3164, 0x3164, "Hangul filler"},
      {0xfe00, 0xfe0f, "variation selectors"},
      {0xfeff, 0xfeff, "BOM"},
      {0xffa0, 0xffa0, "halfwidth Hangul filler"},
      {0xfdd0, 0xfdef, "noncharacters"},
      {0xfffe, 0xffff, "noncharacters"},
      {0x1fffe, 0x1ffff, "noncharacters"},
      {0x10fffe, 0x10ffff, "noncharacters"},
      {0xe0000, 0xe007f, "tag characters"},
      {0xe0100, 0xe01ef, "variation selectors supplement"},
  };
  for (const auto& h : hidden)
    for (uint32_t cp : {h.first, h.last}) {
      std::string in = "a", out;
      in += utf8(cp);
      in += 'b';  // not "a" + utf8(cp) + "b", which GCC 12 flags with -Wrestrict
      visibletext(in, out);
      EXPECT_EQ(out, "a" + fffd + "b") << h.what << " " << std::hex << cp;
    }
  // Their neighbours, and text in any script, are kept as they are.
  for (uint32_t cp :
       {0xa0u, 0xacu, 0xaeu, 0x200au, 0x2010u, 0x2027u, 0x202fu, 0x2070u, 0xfdcfu, 0xfdf0u, 0xfefeu,
        0xfffdu, 0x1fffdu, 0x10fffdu, 0xe1000u, 0x0627u, 0x05d0u, 0x4e2du, 0x1f600u}) {
    std::string out;
    visibletext(utf8(cp), out);
    EXPECT_EQ(out, utf8(cp)) << std::hex << cp;
  }
}

TEST(Visible, ControlsAndBadBytes) {
  // An input holding a NUL needs its length given, as a view made from a bare literal ends at the
  // first NUL. Bad bytes give one U+FFFD each: for "\xe2\x82" utf8next returns -2, but utf8decode
  // turns that into 0 and showchar moves on by one byte, so two marks appear. Of an escape
  // sequence just the ESC byte becomes "?"; the printable rest stays.
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"plain <&>", "plain <&>"},
      {"a\x1b[2Jb\x7f\tc\n", "a?[2Jb??c?"},
      {std::string_view("a\0b", 3), "a?b"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // C1 controls, then NBSP
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},    // never UTF-8
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},    // overlong "/"
      {"\xe0\x9f\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x8f\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},  // cut short at the end
      {"\x80y", "\xef\xbf\xbdy"},                  // a lone continuation byte
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    std::string out;
    visibletext(c.in, out);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(Visible, Decode) {
  uint32_t cp = 0;
  // utf8decode must answer this itself, because utf8next reads the first byte without checking the
  // size.
  EXPECT_EQ(utf8decode("", cp), 0u);
  // The highest code point, U+10FFFF; the "z" after it shows that the length covers the first
  // sequence alone.
  EXPECT_EQ(utf8decode("\xf4\x8f\xbf\xbfz", cp), 4u);
  EXPECT_EQ(cp, 0x10ffffu);
  // The lowest code point that takes three bytes: after E0 the second byte must be at least A0, or
  // the form would be overlong.
  EXPECT_EQ(utf8decode("\xe0\xa0\x80", cp), 3u);
  EXPECT_EQ(cp, 0x800u);
  EXPECT_EQ(utf8decode("\xc2\x80", cp), 2u);
  EXPECT_EQ(cp, 0x80u);
}

}  // namespace

}  // namespace text
