/*
 * Checks how client addresses become keys and how the bounded record of them forgets. Keys are
 * compared as the text of their 16 bytes, for addresses given as text and as socket structures.
 * The record is then taken through noting, finding and forgetting, with its list and its index
 * expected to keep the same size.
 */
#include "web/peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace web {

namespace {
/// Returns key as text: the address its bytes make.
std::string text(const peerkey& k) {
  char s[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, k.bytes.data(), s, sizeof s);
}

TEST(Peer, Keys) {
  // The IPv6 key keeps 8 bytes and the network 6, so 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::
  // and 2001:db8:1::. The last row is longer than any numeric address and is turned away by its
  // length.
  const struct {
    const char *address, *key, *network;
  } cases[] = {
      {"10.1.2.3", "::ffff:10.1.2.3", "::ffff:10.1.2.0"},
      {"::ffff:10.1.2.3", "::ffff:10.1.2.3", "::ffff:10.1.2.0"},  // a dual-stack socket's
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::", "2001:db8:1::"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::", "2001:db8:1::"},
      {"::1", "::", "::"},
      {"fe80::1%lo", "::", "::"},  // no numeric address of inet_pton's
      {"", "::", "::"},
      {"10.1.2.3:80", "::", "::"},
      {"not an address", "::", "::"},
      {"2001:db8:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17", "::", "::"},
  };
  for (const auto& c : cases) {
    peerkeys k = peerkeysof(c.address);
    EXPECT_EQ(text(k.address), c.key) << c.address;
    EXPECT_EQ(text(k.network), c.network) << c.address;
  }
  // A socket's address gives the keys of its text.
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "2001:db8:1:2:3:4:5:6", &six.sin6_addr);
  // The two addresses differ only past the /64, so their keys must be equal.
  EXPECT_EQ(peerkeysof(reinterpret_cast<sockaddr*>(&six)).address,
            peerkeysof("2001:db8:1:2::9").address);
  sockaddr_in four{};
  four.sin_family = AF_INET;
  inet_pton(AF_INET, "10.1.2.3", &four.sin_addr);
  EXPECT_EQ(peerkeysof(reinterpret_cast<sockaddr*>(&four)).address, peerkeysof("10.1.2.3").address);
  EXPECT_EQ(peerkeysof(static_cast<const sockaddr*>(nullptr)).address, peerkey{});
}

TEST(Peer, Lru) {
  // Room for two, so the third address noted pushes one out.
  peerlru<int> r(2, 99);
  auto key = [](const char* a) { return peerkeysof(a).address; };
  *peernoted(r, key("10.0.0.1"), 0) = 1;
  *peernoted(r, key("10.0.0.2"), 0) = 2;
  EXPECT_EQ(*peernoted(r, key("10.0.0.1"), 0), 1);  // found, and the most recent now
  *peernoted(r, key("10.0.0.3"), 0) = 3;            // 10.0.0.2 forgotten
  EXPECT_EQ(peerfind(r, key("10.0.0.2")), nullptr);
  // peerfind leaves the order alone; only peernoted moves an entry to the front.
  EXPECT_EQ(*peerfind(r, key("10.0.0.1")), 1);
  EXPECT_EQ(r.order.size(), 2u);
  EXPECT_EQ(r.index.size(), 2u);
  peerforget(r, key("10.0.0.1"));
  // This address was never noted, so forgetting it must change nothing.
  peerforget(r, key("10.0.0.9"));
  EXPECT_EQ(r.order.size(), 1u);
  EXPECT_EQ(r.index.size(), 1u);
  peerlru<int> none(0);
  EXPECT_EQ(peernoted(none, key("10.0.0.1"), 0), nullptr);
  // Seeds part buckets apart: two seeds do not hash alike.
  peerhash a{1}, b{2};
  // The hash depends only on seed and key, so this gives the same result on every run.
  EXPECT_NE(a(key("10.0.0.1")), b(key("10.0.0.1")));
}
}  // namespace

}  // namespace web
