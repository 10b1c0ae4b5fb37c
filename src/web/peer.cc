// A client's address as the gate and the rate limits count it.
#include "web/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace web {

namespace {
/// Returns the keys of an IPv6 address's 16 bytes, or of an IPv4 one's 4.
peerkeys keysof(const unsigned char* b, bool v6) {
  peerkeys k;
  unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (v6 && std::memcmp(b, mapped, 12) == 0) {
    b += 12;  // ::ffff:A.B.C.D, as a dual-stack socket gives an IPv4 client
    v6 = false;
  }
  if (!v6) {
    std::memcpy(mapped + 12, b, 4);
    std::memcpy(k.address.bytes.data(), mapped, 16);
    std::memcpy(k.network.bytes.data(), mapped, 15);  // the /24
    return k;
  }
  std::memcpy(k.address.bytes.data(), b, 8);  // the /64
  std::memcpy(k.network.bytes.data(), b, 6);  // the /48
  return k;
}
}  // namespace

peerkeys peerkeysof(std::string_view text) {
  char s[INET6_ADDRSTRLEN];
  if (text.size() >= sizeof s)
    return {};
  std::memcpy(s, text.data(), text.size());
  s[text.size()] = '\0';
  unsigned char b[16];
  if (inet_pton(AF_INET, s, b) == 1)
    return keysof(b, false);
  if (inet_pton(AF_INET6, s, b) == 1)
    return keysof(b, true);
  return {};
}

peerkeys peerkeysof(const sockaddr* a) {
  if (a && a->sa_family == AF_INET)
    return keysof(
        reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr),
        false);
  if (a && a->sa_family == AF_INET6)
    return keysof(reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr.s6_addr, true);
  return {};
}

size_t peerhash::operator()(const peerkey& k) const {
  // Two rounds of a multiply and a shift over the halves, seeded: not a
  // keyed hash of cryptographic strength, but one whose buckets a client
  // cannot tell without the seed.
  uint64_t a, b;
  std::memcpy(&a, k.bytes.data(), 8);
  std::memcpy(&b, k.bytes.data() + 8, 8);
  uint64_t h = (a ^ seed) * 0x9e3779b97f4a7c15u;
  h ^= h >> 31;
  h = (h ^ b ^ (seed >> 7 | seed << 57)) * 0xbf58476d1ce4e5b9u;
  h ^= h >> 29;
  return static_cast<size_t>(h * 0x94d049bb133111ebu ^ h >> 32);
}

}  // namespace web
