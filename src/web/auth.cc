// Basic authentication against bcrypt hashes.
#include "web/auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <poll.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "web/stopthread.h"

namespace {
using steady = std::chrono::steady_clock;

/// A check waiting for the hashing thread.
struct job {
  std::string key, hash, password;
  bool known;  // the user exists: a match grants
  int fd;      // the client's socket, -1 for none
  steady::time_point queued;
  void (*done)(void*, authresult);
  void* arg;
};

/// A check answered without hashing, its answer given outside the lock.
struct dropped {
  void (*done)(void*, authresult);
  void* arg;
  authresult answer;
};

}  // namespace

struct authshared {
  std::mutex lock;  // guards what follows
  authbounds bounds;
  std::condition_variable wake;
  std::deque<job> queue;
  bool stopping = false;
  std::unordered_map<std::string, bool> cache;  // digest of user, hash, password to answer
  std::thread hasher;
  unsigned generation = 0;  // of the hashing thread; a stop begins the next
  dropped hashing{};        // the check being hashed, to answer; done null for none
};

namespace {
/// Returns the cache key of a check: a digest, so that the cache keeps no
/// password in the clear.
std::string cachekey(std::string_view user, std::string_view hash, std::string_view pw) {
  std::string all;
  all.append(user).append(1, '\0').append(hash).append(1, '\0').append(pw);
  unsigned char d[32];
  gnutls_hash_fast(GNUTLS_DIG_SHA256, all.data(), all.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

/// Keeps answer under key, making room first. Denials go before grants,
/// so that a flood of wrong passwords cannot push a scraper's cached grant
/// out and make it wait for the hashing thread behind the flood.
void remember(authshared& a, const std::string& key, bool answer) {
  static std::minstd_rand pick(std::random_device{}());
  auto& cache = a.cache;
  if (cache.size() >= authcachesize && !cache.contains(key)) {
    size_t denials = 0;
    for (auto& kv : cache)
      denials += !kv.second;
    for (size_t n = cache.size() / 10 + 1; n > 0 && !cache.empty(); n--) {
      bool grants = denials == 0;
      size_t k = pick() % (grants ? cache.size() : denials);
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

/// Moves out of the queue into out the checks that need no hashing: those
/// that waited too long and those whose client has closed its side. One
/// poll for the whole queue: the queue is short and the poll does not wait.
void sweep(authshared& a, std::vector<dropped>& out) {
  std::vector<pollfd> fds;
  for (const job& j : a.queue)
    fds.push_back({j.fd, POLLRDHUP, 0});
  if (poll(fds.data(), fds.size(), 0) < 0)
    fds.assign(fds.size(), pollfd{});
  auto now = steady::now();
  size_t i = 0;
  std::erase_if(a.queue, [&](const job& j) {
    short ev = fds[i++].revents;
    bool gone = ev & (POLLRDHUP | POLLHUP | POLLERR);
    bool late = now - j.queued > a.bounds.wait;
    if (gone || late)
      out.push_back({j.done, j.arg, gone ? authresult::gone : authresult::busy});
    return gone || late;
  });
}

/// Gives each dropped check its answer.
void answer(const std::vector<dropped>& out) {
  for (const dropped& d : out)
    d.done(d.arg, d.answer);
}

/// The hashing thread: one check at a time, as the toolkit's lock has it.
/// A stop during a hash answers that check itself and lets the thread go:
/// the thread then ends once the hash is done, and touches nothing but
/// the state it shares, which it keeps alive.
void hashloop(std::shared_ptr<authshared> shared) {
  authshared& a = *shared;
  auto data = std::make_unique<crypt_data>();
  std::vector<dropped> out;
  std::unique_lock<std::mutex> hold(a.lock);
  const unsigned mine = a.generation;
  for (;;) {
    a.wake.wait(hold, [&] { return a.stopping || !a.queue.empty(); });
    if (a.stopping) {
      for (const job& j : a.queue)
        out.push_back({j.done, j.arg, authresult::denied});
      a.queue.clear();
      hold.unlock();
      answer(out);
      return;
    }
    sweep(a, out);
    if (!a.queue.empty()) {
      job j = std::move(a.queue.front());
      a.queue.pop_front();
      auto c = a.cache.find(j.key);  // answered while it waited
      bool granted = c != a.cache.end() && c->second && j.known;
      if (c == a.cache.end()) {
        hold.unlock();
        answer(out);
        out.clear();
        hold.lock();
        if (a.stopping) {  // the stop waits for this thread: j is denied with the queue
          out.push_back({j.done, j.arg, authresult::denied});
          continue;
        }
        a.hashing = {j.done, j.arg, authresult::denied};
        hold.unlock();
        granted = bcryptmatch(j.password, j.hash, *data) && j.known;
        hold.lock();
        if (a.generation != mine)
          return;  // stopped meanwhile, and the check answered
        a.hashing = {};
        remember(a, j.key, granted);
      }
      out.push_back({j.done, j.arg, granted ? authresult::granted : authresult::denied});
    }
    hold.unlock();
    answer(out);
    out.clear();
    hold.lock();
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

userset makeusers(const std::map<std::string, std::string>& hashes) {
  // The decoy costs what a real user's hash costs.
  userset u{hashes, ""};
  if (!hashes.empty()) {
    const std::string& first = hashes.begin()->second;
    int cost = (first[4] - '0') * 10 + (first[5] - '0');  // a bcrypt hash: $2b$NN$
    u.decoy = makedecoy(cost);
    if (u.decoy.empty())
      u.decoy = first;  // never matched: unknown users are denied whatever
  }
  return u;
}

authgate::authgate(authbounds b) : s(std::make_shared<authshared>()) {
  s->bounds = b;
  s->hasher = std::thread(hashloop, s);
}

authgate::~authgate() {
  authstop(*this);
}

void authstop(authgate& g) {
  authshared& a = *g.s;
  std::vector<dropped> out;
  bool hashes;
  {
    // A hash under way is not waited for: at a high cost it would hold the
    // stop for seconds. Its check is denied here, with those that wait.
    std::lock_guard<std::mutex> hold(a.lock);
    hashes = a.hashing.done && a.hasher.joinable();
    if (hashes) {
      for (const job& j : a.queue)
        out.push_back({j.done, j.arg, authresult::denied});
      out.push_back(a.hashing);
      a.queue.clear();
      a.hashing = {};
      a.stopping = true;
      a.generation++;
      a.hasher.detach();
    }
  }
  if (!hashes)
    stopthread(a.hasher, a.lock, a.wake, a.stopping);
  answer(out);
}

authresult authcached(authgate& g,
                      const userset& u,
                      std::string_view user,
                      std::string_view password) {
  auto h = u.hashes.find(std::string(user));
  bool known = h != u.hashes.end();
  std::string key = cachekey(user, known ? h->second : u.decoy, password);
  std::lock_guard<std::mutex> hold(g.s->lock);
  auto c = g.s->cache.find(key);
  if (c == g.s->cache.end())
    return authresult::pending;
  return c->second && known ? authresult::granted : authresult::denied;
}

size_t authwaiting(authgate& g) {
  std::lock_guard<std::mutex> hold(g.s->lock);
  return g.s->queue.size();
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

bool authqueue(authgate& g,
               const userset& u,
               std::string_view user,
               std::string_view password,
               std::string_view,
               int fd,
               void (*done)(void*, authresult),
               void* arg) {
  authshared& a = *g.s;
  auto h = u.hashes.find(std::string(user));
  bool known = h != u.hashes.end();
  const std::string& hash = known ? h->second : u.decoy;
  std::vector<dropped> out;
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(a.lock);
    if (a.queue.size() >= a.bounds.queue)
      sweep(a, out);
    if (!a.stopping && a.hasher.joinable() && a.queue.size() < a.bounds.queue) {
      a.queue.push_back({cachekey(user, hash, password), hash, std::string(password), known, fd,
                         steady::now(), done, arg});
      queued = true;
    }
  }
  if (queued)
    a.wake.notify_one();
  answer(out);
  return queued;
}
