// Basic authentication against bcrypt hashes.
#include "web/auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <poll.h>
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

/// Moves out of s's queue into out the checks that need no hashing: those
/// that waited too long, noted against their address, and those whose
/// client has gone; marks those whose client is half-closed. One poll for
/// the whole queue: the queue is short and the poll does not wait. Throws
/// only before it changes anything.
void sweep(authstate& s, std::vector<authanswer>& out) {
  std::vector<pollfd> fds;
  for (const authjob& j : s.queue)
    fds.push_back({j.fd, POLLRDHUP, 0});
  out.reserve(out.size() + s.queue.size());
  if (poll(fds.data(), fds.size(), 0) < 0)
    fds.assign(fds.size(), pollfd{});
  auto now = steady::now();
  for (size_t i = 0; i < fds.size(); i++) {
    authjob& j = s.queue[i];
    clientstate c = j.fd < 0 ? clientstate::there : clientof(j.fd, fds[i].revents);
    j.halfclosed = j.halfclosed || c == clientstate::halfclosed;
    bool late = now - j.queued > s.bounds.wait;
    fds[i].fd = c == clientstate::gone || late;  // to be dropped
    if (!fds[i].fd)
      continue;
    authresult a = c == clientstate::gone ? authresult::gone : authresult::busy;
    try {
      peernote(s.peers, j.peer, a);
    } catch (const std::bad_alloc&) {
      // The address goes unrecorded.
    }
    out.push_back({j.done, j.arg, a});  // room made above
  }
  size_t i = 0;
  std::erase_if(s.queue, [&](const authjob&) { return fds[i++].fd != 0; });
}

/// Gives each check in out its answer.
void answer(const std::vector<authanswer>& out) {
  for (const authanswer& d : out)
    d.done(d.arg, d.answer);
}

/// The hashing thread: one check at a time, as the toolkit's lock has it,
/// the next one as nextcheck picks it. A stop during a hash answers that
/// check itself and lets the thread go: the thread then ends once the hash
/// is done, and touches nothing but s, which it holds until then.
void hashloop(std::shared_ptr<authstate> s) {
  // Made, zeroed as crypt_rn asks, at the first hash: most exporters are
  // never asked for a password, and its 32 KiB would be theirs for good
  // (1,000 exporters without auth: 897 KiB of private memory each, and
  // 863 with it made at need; scripts/bench fleet).
  std::unique_ptr<crypt_data> data;
  std::vector<authanswer> out;
  std::unique_lock<std::mutex> hold(s->lock);
  for (;;) {
    s->wake.wait(hold, [&] { return s->stopping || !s->queue.empty(); });
    if (s->stopping)
      break;  // the stop answers what waits
    sweep(*s, out);
    if (!s->queue.empty()) {
      size_t next = nextcheck(s->queue, s->peers, s->bounds.lifo);
      authjob j = std::move(s->queue[next]);
      s->queue.erase(s->queue.begin() + static_cast<ptrdiff_t>(next));
      auto c = s->cache.find(j.key);  // answered while it waited
      authresult a =
          c != s->cache.end() && c->second && j.known ? authresult::granted : authresult::denied;
      if (c == s->cache.end()) {
        // What was dropped is answered before the hash is marked as under
        // way: a stop that lets this thread go must know that it gives no
        // answer after.
        hold.unlock();
        answer(out);
        out.clear();
        hold.lock();
        if (s->stopping) {  // the stop waits for this thread: j is denied here
          out.push_back({j.done, j.arg, authresult::denied});
          break;
        }
        s->hashing = {j.done, j.arg, authresult::denied};
        hold.unlock();
        if (!data)
          data.reset(new (std::nothrow) crypt_data());
        bool granted = data && bcryptmatch(j.password, j.hash, *data) && j.known;
        hold.lock();
        if (s->stopping)
          return;  // stopped meanwhile, and j answered
        s->hashing = {};
        remember(*s, j.key, granted);
        a = granted ? authresult::granted : authresult::denied;
      }
      peernote(s->peers, j.peer, a);
      out.push_back({j.done, j.arg, a});
    }
    hold.unlock();
    answer(out);
    out.clear();
    hold.lock();
  }
  hold.unlock();
  answer(out);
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

/// Returns where check j stands, lower first: its address's rank, or
/// below every address when its client is half-closed.
uint64_t rankof(const peerrecords& r, const authjob& j) {
  return j.halfclosed ? UINT64_MAX : peerrank(r, j.peer);
}
}  // namespace

uint64_t peerrank(const peerrecords& r, std::string_view peer) {
  auto it = r.index.find(peer);
  if (it == r.index.end())
    return 1;
  const peerrecord& p = it->second->second;
  return p.granted ? 0 : 1 + uint64_t{p.failed};
}

void peernote(peerrecords& r, std::string_view peer, authresult a) {
  if (a != authresult::granted && a != authresult::denied && a != authresult::busy)
    return;
  peerrecords::list& to = a == authresult::granted ? r.granted : r.failed;
  auto it = r.index.find(peer);
  peerrecords::list* from = nullptr;
  if (it != r.index.end())
    from = it->second->second.granted ? &r.granted : &r.failed;
  if (from != &to && to.size() >= r.most && !to.empty()) {
    r.index.erase(to.back().first);
    to.pop_back();
  }
  if (from) {
    to.splice(to.begin(), *from, it->second);
  } else if (to.size() < r.most) {
    to.emplace_front(std::string(peer), peerrecord{});
    it = r.index.emplace(to.front().first, to.begin()).first;
  } else {
    return;  // no records kept
  }
  peerrecord& p = it->second->second;
  if (a == authresult::granted) {
    p = {true, 0};
  } else {
    p.granted = false;
    p.failed += p.failed < UINT32_MAX;
  }
}

size_t nextcheck(const std::vector<authjob>& q, const peerrecords& r, size_t lifo) {
  bool newest = q.size() > lifo;
  size_t best = 0;
  uint64_t rank = rankof(r, q[0]);
  for (size_t i = 1; i < q.size(); i++) {
    uint64_t k = rankof(r, q[i]);
    if (k < rank || (k == rank && newest)) {
      best = i;
      rank = k;
    }
  }
  return best;
}

size_t dropcheck(const std::vector<authjob>& q, const peerrecords& r, std::string_view peer) {
  size_t worst = q.size();
  uint64_t rank = peerrank(r, peer);
  for (size_t i = 0; i < q.size(); i++)
    if (uint64_t k = rankof(r, q[i]); k > rank || (k == rank && worst == q.size())) {
      worst = i;
      rank = k;
    }
  return worst;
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

authgate::authgate(authbounds b) : state(std::make_shared<authstate>()) {
  state->bounds = b;
  state->queue.reserve(b.queue);  // so that queueing a check never allocates
  state->peers.most = b.peers;
  state->pick.seed(std::random_device{}());
  hasher = std::thread(hashloop, state);
}

authgate::~authgate() {
  authstop(*this);
}

void authstop(authgate& g) {
  authstate& s = *g.state;
  std::vector<authanswer> out;
  bool hashes;
  {
    // A hash under way is not waited for: at a high cost it would hold the
    // stop for seconds. Its check is denied here, with those that wait.
    std::lock_guard<std::mutex> hold(s.lock);
    for (const authjob& j : s.queue)
      out.push_back({j.done, j.arg, authresult::denied});
    s.queue.clear();
    hashes = s.hashing.done != nullptr;
    if (hashes)
      out.push_back(s.hashing);
    s.hashing = {};
    s.stopping = true;
  }
  s.wake.notify_all();
  if (g.hasher.joinable()) {
    if (hashes)
      g.hasher.detach();
    else
      g.hasher.join();
  }
  answer(out);
}

authresult authcached(authgate& g,
                      const userset& u,
                      std::string_view user,
                      std::string_view password) {
  auto it = u.hashes.find(std::string(user));
  bool known = it != u.hashes.end();
  std::string key = cachekey(user, known ? it->second : u.decoy, password);
  std::lock_guard<std::mutex> hold(g.state->lock);
  auto c = g.state->cache.find(key);
  if (c == g.state->cache.end())
    return authresult::pending;
  return c->second && known ? authresult::granted : authresult::denied;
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
  return {cachekey(user, hash, password),
          hash,
          std::string(password),
          std::string(peer),
          known,
          fd,
          steady::now(),
          done,
          arg};
}

bool authqueue(authgate& g, authjob&& j) noexcept {
  authstate& s = *g.state;
  std::vector<authanswer> out;
  authanswer dropped{};
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.stopping && s.queue.size() >= s.bounds.queue) {
      try {
        sweep(s, out);
      } catch (const std::bad_alloc&) {
        // Swept at the next check, or by the hashing thread.
      }
    }
    if (!s.stopping && s.queue.size() >= s.bounds.queue) {
      // Full: the check least likely to succeed makes room, or is refused
      // when it is the new one.
      size_t k = dropcheck(s.queue, s.peers, j.peer);
      try {
        peernote(s.peers, k < s.queue.size() ? std::string_view(s.queue[k].peer) : j.peer,
                 authresult::busy);
      } catch (const std::bad_alloc&) {
        // The address goes unrecorded.
      }
      if (k < s.queue.size()) {
        dropped = {s.queue[k].done, s.queue[k].arg, authresult::busy};
        s.queue.erase(s.queue.begin() + static_cast<ptrdiff_t>(k));
      }
    }
    if (!s.stopping && s.queue.size() < s.bounds.queue) {
      s.queue.push_back(std::move(j));  // within the room kept from the start
      queued = true;
    }
  }
  if (queued)
    s.wake.notify_one();
  answer(out);
  if (dropped.done)
    dropped.done(dropped.arg, dropped.answer);
  return queued;
}

bool authqueue(authgate& g,
               const userset& u,
               std::string_view user,
               std::string_view password,
               std::string_view peer,
               int fd,
               void (*done)(void*, authresult),
               void* arg) {
  return authqueue(g, authcheck(u, user, password, peer, fd, done, arg));
}

}  // namespace web
