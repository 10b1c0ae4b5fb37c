// Basic authentication against bcrypt hashes.
#include "prometheus-whoson-exporter/auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <sys/random.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

namespace {
/// A check waiting for the hashing thread.
struct job {
  std::string key, hash, password;
  bool known;  // the user exists: a match grants
  void (*done)(void*, bool);
  void* arg;
};

std::map<std::string, std::string> users;
std::string decoy;  // a hash of a password nobody knows
std::mutex lock;    // guards the users, the decoy and what follows
std::condition_variable wake;
std::deque<job> queue;
bool stopping = false;
std::unordered_map<std::string, bool> cache;  // digest of user, hash, password to answer
std::thread hasher;

/// Returns the cache key of a check: a digest, so that no password is
/// kept in the clear.
std::string cachekey(const std::string& user, const std::string& hash, const std::string& pw) {
  std::string all = user + '\0' + hash + '\0' + pw;
  unsigned char d[32];
  gnutls_hash_fast(GNUTLS_DIG_SHA256, all.data(), all.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

/// Keeps answer under key, making room first. Denials go before grants,
/// so that a flood of wrong passwords cannot push a scraper's cached grant
/// out and make it wait for the hashing thread behind the flood.
void remember(const std::string& key, bool answer) {
  static std::minstd_rand pick(std::random_device{}());
  if (cache.size() >= authcachesize) {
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

/// The hashing thread: one check at a time, as the toolkit's lock has it.
void hashloop() {
  auto data = std::make_unique<crypt_data>();
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    wake.wait(hold, [] { return stopping || !queue.empty(); });
    if (queue.empty())
      return;
    job j = std::move(queue.front());
    queue.pop_front();
    bool granted = false;
    if (!stopping) {
      hold.unlock();
      granted = bcryptmatch(j.password, j.hash, *data) && j.known;
      hold.lock();
      remember(j.key, granted);
    }
    hold.unlock();
    j.done(j.arg, granted);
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

void authusers(const std::map<std::string, std::string>& u) {
  // The decoy costs what a real user's hash costs; made before the lock.
  std::string d;
  if (!u.empty()) {
    const std::string& first = u.begin()->second;
    d = makedecoy(std::stoi(first.substr(4, 2)));
    if (d.empty())
      d = first;  // never matched: unknown users are denied whatever
  }
  std::lock_guard<std::mutex> hold(lock);
  users = u;
  decoy = d;
}

void authstart(const std::map<std::string, std::string>& u) {
  authusers(u);
  // Started whatever the users: a configuration read again may add some.
  stopping = false;
  hasher = std::thread(hashloop);
}

void authstop() {
  if (!hasher.joinable())
    return;
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  wake.notify_all();
  hasher.join();
}

authresult authcheck(const std::string& user,
                     const std::string& password,
                     void (*done)(void*, bool),
                     void* arg) {
  std::lock_guard<std::mutex> hold(lock);
  auto u = users.find(user);
  bool known = u != users.end();
  const std::string& hash = known ? u->second : decoy;
  std::string key = cachekey(user, hash, password);
  if (auto c = cache.find(key); c != cache.end())
    return c->second && known ? authresult::granted : authresult::denied;
  if (stopping)
    return authresult::denied;
  queue.push_back({std::move(key), hash, password, known, done, arg});
  wake.notify_one();
  return authresult::pending;
}
