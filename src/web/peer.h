// A client's address as the gate and the rate limits count it: an IPv6
// /64 as one address, as one host or one subscriber is given a whole /64,
// and the network around it, with records of their own kept in bounds.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <list>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace web {

/// An address or a network as 16 bytes: IPv4 as ::ffff:A.B.C.D, and the
/// bits beyond its prefix zero.
struct peerkey {
  std::array<unsigned char, 16> bytes{};
  bool operator==(const peerkey&) const = default;
};

/// A client's keys: its address (an IPv4 address, an IPv6 /64) and its
/// network (an IPv4 /24, an IPv6 /48).
struct peerkeys {
  peerkey address, network;
};

/// Returns the keys of a numeric address as getnameinfo writes it; an
/// IPv4-mapped IPv6 address is its IPv4 address. All zero for text that
/// is no address, so that every such client is one.
peerkeys peerkeysof(std::string_view text);

/// Returns the keys of a socket's address, all zero for another family.
peerkeys peerkeysof(const sockaddr* a);

/// Hashes keys with a seed that the owner picks at random, so that no
/// client can choose addresses that fall in one bucket.
struct peerhash {
  uint64_t seed = 0;
  size_t operator()(const peerkey& k) const;
};

/// Values by key, most recently noted first, at most most of them: the
/// least recently noted is forgotten to make room. Not to be copied: the
/// index points into the list.
template <class V>
struct peerlru {
  using list = std::list<std::pair<peerkey, V>>;
  explicit peerlru(size_t most, uint64_t seed = 0) : most(most), index(0, peerhash{seed}) {}
  peerlru(const peerlru&) = delete;
  peerlru& operator=(const peerlru&) = delete;
  size_t most;
  list order;
  std::unordered_map<peerkey, typename list::iterator, peerhash> index;
};

/// Returns k's value in r, null when r holds none.
template <class V>
V* peerfind(peerlru<V>& r, const peerkey& k) {
  auto it = r.index.find(k);
  return it == r.index.end() ? nullptr : &it->second->second;
}
template <class V>
const V* peerfind(const peerlru<V>& r, const peerkey& k) {
  auto it = r.index.find(k);
  return it == r.index.end() ? nullptr : &it->second->second;
}

/// Returns k's value in r, made from fresh when r held none (forgetting
/// the least recently noted beyond r.most), and noted as the most recent.
/// Null when r keeps none at all (most 0).
template <class V>
V* peernoted(peerlru<V>& r, const peerkey& k, const V& fresh) {
  if (auto it = r.index.find(k); it != r.index.end()) {
    r.order.splice(r.order.begin(), r.order, it->second);
    return &it->second->second;
  }
  if (r.most == 0)
    return nullptr;
  // Made before anything is forgotten, so that a failed allocation
  // leaves r as it was.
  typename peerlru<V>::list one;
  one.emplace_back(k, fresh);
  r.index.emplace(k, one.begin());
  r.order.splice(r.order.begin(), one);
  if (r.order.size() > r.most) {
    r.index.erase(r.order.back().first);
    r.order.pop_back();
  }
  return &r.order.front().second;
}

/// Forgets k's value in r, if any.
template <class V>
void peerforget(peerlru<V>& r, const peerkey& k) {
  if (auto it = r.index.find(k); it != r.index.end()) {
    r.order.erase(it->second);
    r.index.erase(it);
  }
}

}  // namespace web
