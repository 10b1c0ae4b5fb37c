#include "web/web.h"

#include <gtest/gtest.h>

#include "version.h"

namespace {

TEST(Landing, PathIsText) {
  std::string page = landingpage("/m&\"<x>'");
  EXPECT_NE(page.find("<a href=\"/m&amp;&quot;&lt;x&gt;&#39;\">Metrics</a>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("Version " WHOSON_VERSION ".</p>"), std::string::npos) << page;
}

}  // namespace
