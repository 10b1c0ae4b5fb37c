// Basic authentication against bcrypt hashes.
#include "web/auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace web {

namespace {
using steady = std::chrono::steady_clock;

/// Returns the cache key of a check: a digest, so that the cache keeps no
/// password in the clear.
std::string cachekey(std::string_view user, std::string_view hash, std::string_view pw) {
  std::string all;
  all.append(user).append(1, '\0').append(hash).append(1, '\0').append(pw);
  unsigned char d[32];
  gnutls_hash_fast(GNUTLS_DIG_SHA256, all.data(), all.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

/// Keeps answer under key in s's cache, making room first. Denials go
/// before grants, so that a flood of wrong passwords cannot push a
/// scraper's cached grant out and make it wait for the hashing thread
/// behind the flood.
void remember(authstate& s, const std::string& key, bool answer) {
  auto& cache = s.cache;
  if (cache.size() >= authcachesize && !cache.contains(key)) {
    size_t denials = 0;
    for (auto& kv : cache)
      denials += !kv.second;
    for (size_t n = cache.size() / 10 + 1; n > 0 && !cache.empty(); n--) {
      bool grants = denials == 0;
      size_t k = s.pick() % (grants ? cache.size() : denials);
      for (auto it = cache.begin(); it != cache.end(); ++it)
        if ((grants || !it->second) && k-- == 0) {
          denials -= !it->second;
          cache.erase(it);
          break;
        }
    }
  }
  cache[key] = answer;
}

/// Returns whether password hashes to hash; constant time in what matches.
bool bcryptmatch(const std::string& password, const std::string& hash, crypt_data& data) {
  const char* out = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
  if (!out || out[0] == '*')
    return false;
  unsigned char diff = std::string_view(out).size() != hash.size();
  for (size_t i = 0; i < hash.size() && out[i]; i++)
    diff |= static_cast<unsigned char>(out[i] ^ hash[i]);
  return diff == 0;
}

/// What a hashing thread works with, made by the thread that starts it:
/// the crypt_data, zeroed as crypt_rn asks, and room for a sweep of the
/// whole queue, so that its loop allocates nothing but the cache's and the
/// records' entries.
struct hashtools {
  std::unique_ptr<crypt_data> data;
  std::vector<pollfd> fds;
  std::vector<authanswer> out;
};

/// Moves out of s's queue into out the checks that need no hashing: those
/// that waited too long, and those whose client has gone; marks those
/// whose client is half-closed. One poll for the whole queue: it does not
/// wait. Allocates nothing while fds and out have room for the whole
/// queue.
void sweep(authstate& s, std::vector<pollfd>& fds, std::vector<authanswer>& out) {
  fds.clear();
  for (const authjob& j : s.queue)
    fds.push_back({j.fd, POLLRDHUP, 0});
  if (poll(fds.data(), fds.size(), 0) < 0)
    fds.assign(fds.size(), pollfd{});
  auto now = steady::now();
  size_t i = 0;
  std::erase_if(s.queue, [&](authjob& j) {
    short ev = fds[i++].revents;
    clientstate c = j.fd < 0 ? clientstate::there : clientof(j.fd, ev);
    j.halfclosed = j.halfclosed || c == clientstate::halfclosed;
    bool gone = c == clientstate::gone;
    bool late = now - j.queued > s.bounds.wait;
    if (gone || late)
      out.push_back({j.done, j.arg, gone ? authresult::gone : authresult::busy});
    return gone || late;
  });
}

/// Returns the index of a check in s's queue whose client has gone,
/// s.queue.size() for none, marking those whose client is half-closed;
/// allocates nothing.
size_t gonecheck(authstate& s) {
  s.polls.clear();
  for (const authjob& j : s.queue)
    s.polls.push_back({j.fd, POLLRDHUP, 0});
  size_t gone = s.queue.size();
  if (poll(s.polls.data(), s.polls.size(), 0) > 0)
    for (size_t i = 0; i < s.polls.size(); i++) {
      authjob& j = s.queue[i];
      clientstate c = j.fd < 0 ? clientstate::there : clientof(j.fd, s.polls[i].revents);
      j.halfclosed = j.halfclosed || c == clientstate::halfclosed;
      if (c == clientstate::gone && gone == s.queue.size())
        gone = i;
    }
  return gone;
}

/// Returns where check j stands, lower first: its address's rank, or
/// below every address when its client is half-closed.
uint64_t rankof(const peerrecords& r, const authjob& j) {
  return j.halfclosed ? UINT64_MAX : peerrank(r, j.peer);
}

/// Gives each check in out its answer.
void answer(const std::vector<authanswer>& out) {
  for (const authanswer& d : out)
    d.done(d.arg, d.answer);
}

/// A hashing thread, the me-th: one check at a time, the next as
/// nextcheck picks it. A stop during a hash answers that check itself and
/// lets the thread go: the thread then ends once the hash is done, and
/// touches nothing but s, which it holds until then. What its work throws
/// (memory short for the cache or a record) is caught here, and the check
/// it held answered busy.
void hashloop(std::shared_ptr<authstate> s, size_t me, hashtools t) {
  pthread_setname_np(pthread_self(), "auth-hasher");
  std::unique_lock<std::mutex> hold(s->lock);
  for (;;) {
    s->idle++;
    s->wake.wait(hold, [&] { return s->stopping || !s->queue.empty(); });
    s->idle--;
    if (s->stopping)
      break;            // the stop answers what waits
    authanswer held{};  // the check taken off the queue until its answer is in t.out
    try {
      sweep(*s, t.fds, t.out);
      if (!s->queue.empty()) {
        size_t next = nextcheck(s->queue, s->peers, s->pick());
        authjob j = std::move(s->queue[next]);
        s->queue.erase(s->queue.begin() + static_cast<ptrdiff_t>(next));
        held = {j.done, j.arg, authresult::busy};
        auto c = s->cache.find(j.key);  // answered while it waited
        authresult a =
            c != s->cache.end() && c->second && j.known ? authresult::granted : authresult::denied;
        bool hashed = c == s->cache.end();
        if (hashed) {
          // What was dropped is answered before the hash is marked as
          // under way: a stop that lets this thread go must know that it
          // gives no answer after.
          hold.unlock();
          answer(t.out);
          t.out.clear();
          hold.lock();
          if (s->stopping) {  // the stop waits for this thread: j is denied here
            t.out.push_back({j.done, j.arg, authresult::denied});
            break;
          }
          s->hashing[me] = {j.done, j.arg, authresult::denied};
          hold.unlock();
          bool match = bcryptmatch(j.password, j.hash, *t.data);
          hold.lock();
          if (s->stopping)
            return;  // stopped meanwhile, and j answered
          s->hashing[me] = {};
          a = match && j.known ? authresult::granted : authresult::denied;
          remember(*s, j.key, a == authresult::granted);
          peernote(s->peers, j.peer, a);
        }
        t.out.push_back({j.done, j.arg, a});
        held = {};
      }
    } catch (...) {
      // Memory short: what was settled is answered, and the check held
      // busy, as one that the door could not check.
    }
    if (hold.owns_lock())
      hold.unlock();
    answer(t.out);
    t.out.clear();
    if (held.done)
      held.done(held.arg, authresult::busy);
    hold.lock();
  }
  hold.unlock();
  answer(t.out);
}

/// Starts a hashing thread for s in g, with what it works with; false
/// when it cannot.
bool starthasher(authgate& g, authstate& s) noexcept {
  try {
    hashtools t;
    size_t room = s.bounds.queue * s.bounds.threads;
    t.data.reset(new crypt_data());
    t.fds.reserve(room);
    t.out.reserve(room + 1);
    g.threads.emplace_back(hashloop, g.state, g.threads.size(), std::move(t));
    return true;
  } catch (...) {
    return false;
  }
}

/// Returns a hash of a random password at cost, as bcrypt makes them.
std::string makedecoy(int cost) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt))
    return "";
  unsigned char raw[16];
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
    return "";
  std::string pw;
  for (unsigned char c : raw)
    pw += "0123456789abcdef"[c % 16];
  auto data = std::make_unique<crypt_data>();
  const char* h = crypt_rn(pw.c_str(), salt, data.get(), sizeof *data);
  return h && h[0] != '*' ? h : "";
}
}  // namespace

uint64_t peerrank(const peerrecords& r, const peerkeys& peer) {
  if (peerfind(r.granted, peer.address))
    return 0;
  if (const uint32_t* n = peerfind(r.denied, peer.address))
    return 2 + uint64_t{*n};
  const uint32_t* n = peerfind(r.networks, peer.network);
  return n && *n > 0 ? 2 : 1;
}

void peernote(peerrecords& r, const peerkeys& peer, authresult a) {
  if (a == authresult::granted) {
    peernoted(r.granted, peer.address, true);
    peerforget(r.denied, peer.address);
    peerforget(r.networks, peer.network);
  } else if (a == authresult::denied) {
    peerforget(r.granted, peer.address);
    for (auto* n : {peernoted(r.denied, peer.address, uint32_t{0}),
                    peernoted(r.networks, peer.network, uint32_t{0})})
      if (n)
        *n += *n < UINT32_MAX;
  }
}

size_t nextcheck(const std::vector<authjob>& q, const peerrecords& r, uint64_t random) {
  uint64_t best = UINT64_MAX;
  size_t ties = 0;
  for (const authjob& j : q) {
    uint64_t k = rankof(r, j);
    ties = k < best ? 1 : ties + (k == best);
    best = std::min(best, k);
  }
  size_t n = random % ties;
  for (size_t i = 0; i < q.size(); i++)
    if (rankof(r, q[i]) == best && n-- == 0)
      return i;
  return 0;
}

size_t dropcheck(const std::vector<authjob>& q,
                 const peerrecords& r,
                 const peerkeys& peer,
                 uint64_t random) {
  uint64_t worst = 0, rank = peerrank(r, peer);
  size_t ties = 0;
  for (const authjob& j : q) {
    uint64_t k = rankof(r, j);
    ties = k > worst || ties == 0 ? 1 : ties + (k == worst);
    worst = std::max(worst, k);
  }
  if (q.empty() || rank > worst)
    return q.size();
  size_t n = random % (ties + (rank == worst));
  for (size_t i = 0; i < q.size(); i++)
    if (rankof(r, q[i]) == worst && n-- == 0)
      return i;
  return q.size();  // the new one's lot
}

size_t hashthreads(size_t cpus) {
  return std::max<size_t>(1, cpus / 2);
}

size_t usablecpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  return std::max(1, CPU_COUNT(&set));
}

userset makeusers(const std::map<std::string, std::string>& hashes) {
  userset u{hashes, ""};
  if (hashes.empty())
    return u;
  // The decoy costs what a real user's hash costs: $2y$CC$, as checked
  // when the configuration was read.
  const std::string& first = hashes.begin()->second;
  bool digits = first.size() > 5 && std::isdigit(static_cast<unsigned char>(first[4])) &&
                std::isdigit(static_cast<unsigned char>(first[5]));
  u.decoy = makedecoy(digits ? (first[4] - '0') * 10 + (first[5] - '0') : 10);
  if (u.decoy.empty())
    u.decoy = first;  // never matched: unknown users are denied whatever
  return u;
}

authstate::authstate(const authbounds& b)
    : bounds(b),
      peers(b.peers, std::random_device{}() * uint64_t{0x100000001} ^ std::random_device{}()) {
  if (bounds.threads == 0)
    bounds.threads = hashthreads(usablecpus());
  pick.seed(std::random_device{}());
  hashing.assign(bounds.threads, authanswer{});
}

authgate::authgate(authbounds b) : state(std::make_shared<authstate>(b)) {
  threads.reserve(state->bounds.threads);
}

authgate::~authgate() {
  authstop(*this);
}

void authstop(authgate& g) {
  authstate& s = *g.state;
  std::vector<authanswer> out;
  std::vector<bool> hashes;
  {
    // A hash under way is not waited for: at a high cost it would hold the
    // stop for seconds. Its check is denied here, with those that wait.
    std::lock_guard<std::mutex> hold(s.lock);
    for (const authjob& j : s.queue)
      out.push_back({j.done, j.arg, authresult::denied});
    s.queue.clear();
    for (size_t i = 0; i < g.threads.size(); i++) {
      hashes.push_back(s.hashing[i].done != nullptr);
      if (hashes.back())
        out.push_back(s.hashing[i]);
      s.hashing[i] = {};
    }
    s.stopping = true;
  }
  s.wake.notify_all();
  for (size_t i = 0; i < g.threads.size(); i++)
    hashes[i] ? g.threads[i].detach() : g.threads[i].join();
  g.threads.clear();
  answer(out);
}

authresult authcached(authgate& g,
                      const userset& u,
                      std::string_view user,
                      std::string_view password,
                      const peerkeys* peer) {
  auto it = u.hashes.find(std::string(user));
  bool known = it != u.hashes.end();
  std::string key = cachekey(user, known ? it->second : u.decoy, password);
  std::lock_guard<std::mutex> hold(g.state->lock);
  auto c = g.state->cache.find(key);
  if (c == g.state->cache.end())
    return authresult::pending;
  // Denials are not noted: a crowd that repeats a cached wrong password
  // would make records as fast as it sends, and push its own out.
  bool granted = c->second && known;
  if (granted && peer)
    peernote(g.state->peers, *peer, authresult::granted);
  return granted ? authresult::granted : authresult::denied;
}

size_t authwaiting(authgate& g) {
  std::lock_guard<std::mutex> hold(g.state->lock);
  return g.state->queue.size();
}

bool basiccredentials(std::string_view header, std::string& user, std::string& password) {
  constexpr std::string_view scheme = "basic ";
  if (header.size() <= scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), header.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    return false;
  header.remove_prefix(scheme.size());
  while (!header.empty() && header.front() == ' ')
    header.remove_prefix(1);
  gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(header.data())),
                    static_cast<unsigned>(header.size())};
  gnutls_datum_t out{};
  if (header.empty() || gnutls_base64_decode2(&in, &out) < 0)
    return false;
  std::string_view pair(reinterpret_cast<char*>(out.data), out.size);
  size_t colon = pair.find(':');
  bool good = colon != std::string_view::npos && pair.find('\0') == std::string_view::npos;
  if (good) {
    user = pair.substr(0, colon);
    password = pair.substr(colon + 1);
  }
  gnutls_free(out.data);
  return good;
}

authjob authcheck(const userset& u,
                  std::string_view user,
                  std::string_view password,
                  std::string_view peer,
                  int fd,
                  void (*done)(void*, authresult),
                  void* arg) {
  auto it = u.hashes.find(std::string(user));
  bool known = it != u.hashes.end();
  const std::string& hash = known ? it->second : u.decoy;
  authjob j;
  j.key = cachekey(user, hash, password);
  j.hash = hash;
  j.password = password;
  j.peer = peerkeysof(peer);
  j.known = known;
  j.fd = fd;
  j.done = done;
  j.arg = arg;
  return j;
}

bool authqueue(authgate& g, authjob&& j) noexcept {
  authstate& s = *g.state;
  authanswer dropped{};
  {
    std::lock_guard<std::mutex> hold(s.lock);
    size_t room = s.bounds.queue * s.bounds.threads;
    if (s.stopping)
      return false;
    if (s.queue.capacity() < room || s.polls.capacity() < room) {
      // Made once, at the first check: most doors are never asked for a
      // password.
      try {
        s.queue.reserve(room);
        s.polls.reserve(room);
      } catch (...) {
        return false;
      }
    }
    if (s.queue.size() >= s.idle && g.threads.size() < s.bounds.threads && !starthasher(g, s) &&
        g.threads.empty())
      return false;
    if (s.queue.size() >= room) {
      // Full: a check whose client has left makes room, else one least
      // likely to succeed, or the new one is refused.
      authresult why = authresult::gone;
      size_t k = gonecheck(s);
      if (k == s.queue.size()) {
        why = authresult::busy;
        k = dropcheck(s.queue, s.peers, j.peer, s.pick());
      }
      if (k == s.queue.size())
        return false;
      dropped = {s.queue[k].done, s.queue[k].arg, why};
      s.queue.erase(s.queue.begin() + static_cast<ptrdiff_t>(k));
    }
    j.queued = steady::now();
    s.queue.push_back(std::move(j));  // within the room made
  }
  s.wake.notify_one();
  if (dropped.done)
    dropped.done(dropped.arg, dropped.answer);
  return true;
}
}  // namespace web
