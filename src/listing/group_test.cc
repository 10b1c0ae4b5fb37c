#include "listing/group.h"

#include <grp.h>
#include <gtest/gtest.h>

namespace listing {

namespace {

TEST(Group, LookedUpOncePerCache) {
  const group* root = getgrgid(0);
  if (!root)
    GTEST_SKIP() << "needs group 0";
  EXPECT_EQ(groupof(0), root->gr_name);
  EXPECT_EQ(groupof(3'999'999'999u), std::nullopt);
  groupcache cache;
  EXPECT_EQ(groupof(0, &cache), root->gr_name);
  cache[0] = "cached";  // a second call takes the cache's answer
  EXPECT_EQ(groupof(0, &cache), "cached");
  EXPECT_EQ(groupof(3'999'999'999u, &cache), std::nullopt);
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace

}  // namespace listing
