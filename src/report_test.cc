#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace report {

namespace {

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  size_t nl;
  while ((nl = s.find('\n')) != s.npos) {
    out.emplace_back(s.substr(0, nl));
    s.remove_prefix(nl + 1);
  }
  EXPECT_TRUE(s.empty()) << "text does not end with a line feed";
  return out;
}

TEST(Header, ShapeAndCaptions) {
  std::vector<std::string> l = split(header);
  ASSERT_EQ(l.size(), 9u);
  const size_t lens[] = {58, 58, 57, 72, 72, 67, 73, 52, 72};
  int commas = 0;
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(l[i].size(), lens[i]) << i + 1;
    EXPECT_NE(l[i].back(), ' ') << i + 1;
  }
  for (int i = 0; i < 6; i++)
    for (char c : l[i]) {
      EXPECT_NE(std::string(" _/\\-(),").find(c), std::string::npos) << i + 1;
      commas += c == ',';
    }
  EXPECT_EQ(commas, 1);
  EXPECT_EQ(l[6], "    user.grp   /--------------------------------/_\\__//-----------------/");
  EXPECT_EQ(l[7], " -------------//   tagline.online     action.catalog");
  EXPECT_EQ(l[8], "             //---------------------------------------------------------");
}

TEST(Footer, Fields) {
  const std::string dashes(56, '-');
  const struct {
    int num, total, dl, ul;
    const char *first, *second;
  } cases[] = {
      {3, 20, 0, 1, " 0 leechers,  1 uploaders", " <  3 of 20 > //"},
      {0, 7, 0, 0, " 0 leechers,  0 uploaders", " <  0 of  7 > //"},
      {3, 120, 1, 0, " 1 leechers,  0 uploaders", " <  3 of 120 > //"},
      {100, 120, 12, 123, "12 leechers, 123 uploaders", " < 100 of 120 > //"},
      {-1, 2147483647, -12, 9, "-12 leechers,  9 uploaders", " < -1 of 2147483647 > //"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> l = split(makefooter(c.num, c.total, c.dl, c.ul));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], std::string(" --------------/              < transfers : ") + c.first + " >");
    EXPECT_EQ(l[1], c.second + dashes);
  }
  EXPECT_EQ(split(makefooter(3, 20, 0, 1))[1].size(), 72u);
  EXPECT_EQ(split(makefooter(3, 120, 0, 1))[1].size(), 73u);
  std::vector<std::string> tmpl = split(footertemplate);
  EXPECT_EQ(tmpl[0].size(), 75u);
  EXPECT_EQ(tmpl[1].size(), 78u);
}

}  // namespace

}  // namespace report
