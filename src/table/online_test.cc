#include "table/online.h"

#include <gtest/gtest.h>

namespace table {

namespace {

TEST(Online, Keys) {
  const struct {
    const char* text;
    bool good;
    key_t key;
  } cases[] = {
      {"0xDEAD", true, 0xdead}, {"0xdead", true, 0xdead},  {"0XdEaD", true, 0xdead},
      {"57005", true, 0xdead},  {"0xffffffff", true, -1},  {"1", true, 1},
      {"0", false, 0},          {"0x0", false, 0},         {"0x", false, 0},
      {"", false, 0},           {"-1", false, 0},          {"+1", false, 0},
      {" 1", false, 0},         {"0x1ffffffff", false, 0}, {"4294967296", false, 0},
      {"12ab", false, 0},       {"0xg", false, 0},         {"0x 1", false, 0},
      {"0x0x1234", false, 0},   {"0x-1", false, 0},        {"0x+1", false, 0},
      {"00x12", false, 0},      {"007", true, 7},          {"0x00000000000000001", true, 1},
  };
  for (const auto& c : cases) {
    key_t key = 0;
    EXPECT_EQ(parsekey(c.text, key), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(key, c.key) << c.text;
    }
  }
}

}  // namespace

}  // namespace table
