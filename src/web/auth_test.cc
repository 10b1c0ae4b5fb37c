#include "web/auth.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
using namespace std::chrono_literals;

// One gate at a time, with the users of the configuration in force.
std::unique_ptr<authgate> gate;
userset users;

void authstart(const std::map<std::string, std::string>& u, authbounds b = {}) {
  gate = std::make_unique<authgate>(b);
  users = makeusers(u);
}

void authusers(const std::map<std::string, std::string>& u) {
  users = makeusers(u);
}

void authstop() {
  if (gate)
    authstop(*gate);
}

authresult authcached(std::string_view user, std::string_view password) {
  return ::authcached(*gate, users, user, password);
}

bool authqueue(std::string_view user,
               std::string_view password,
               int fd,
               void (*done)(void*, authresult),
               void* arg) {
  return ::authqueue(*gate, users, user, password, "", fd, done, arg);
}

size_t authwaiting() {
  return ::authwaiting(*gate);
}

/// Returns password's bcrypt hash at cost.
std::string hashof(const std::string& password, int cost) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_TRUE(crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt));
  auto data = std::make_unique<crypt_data>();
  return crypt_rn(password.c_str(), salt, data.get(), sizeof *data);
}

/// The answers that the hashing thread gives, in order.
struct answers {
  std::mutex lock;
  std::condition_variable given;
  std::vector<authresult> list;
};

void note(void* arg, authresult a) {
  auto* s = static_cast<answers*>(arg);
  std::lock_guard<std::mutex> hold(s->lock);
  s->list.push_back(a);
  s->given.notify_all();
}

/// Waits until s holds n answers; false after 30 s.
bool await(answers& s, size_t n) {
  std::unique_lock<std::mutex> hold(s.lock);
  return s.given.wait_for(hold, 30s, [&] { return s.list.size() >= n; });
}

/// Checks user and password as the server does: the cache, else the
/// queue; returns the answer.
authresult check(const std::string& user, const std::string& password) {
  authresult a = authcached(user, password);
  if (a != authresult::pending)
    return a;
  answers s;
  if (!authqueue(user, password, -1, note, &s))
    return authresult::busy;
  EXPECT_TRUE(await(s, 1));
  return s.list.at(0);
}

class Auth : public testing::Test {
 protected:
  void TearDown() override {
    authstop();
    gate.reset();
  }
};

TEST_F(Auth, GrantsAndDenials) {
  std::string other = hashof("else", 4);
  authstart({{"prom", hashof("right", 4)}, {"other", other}});
  const struct {
    const char *user, *password;
    authresult answer;
  } cases[] = {
      {"prom", "right", authresult::granted}, {"prom", "wrong", authresult::denied},
      {"prom", "", authresult::denied},       {"prom", "right ", authresult::denied},
      {"other", "right", authresult::denied}, {"nobody", "right", authresult::denied},
      {"", "", authresult::denied},           {"Prom", "right", authresult::denied},
      {"other", "else", authresult::granted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authcached(c.user, c.password), authresult::pending) << c.user << ":" << c.password;
    EXPECT_EQ(check(c.user, c.password), c.answer) << c.user << ":" << c.password;
    // Cached now: the same answer, without the queue.
    EXPECT_EQ(authcached(c.user, c.password), c.answer) << c.user << ":" << c.password;
  }
  // New users replace the old; a cached answer holds only while its user
  // keeps the hash it was checked against.
  authusers({{"prom", hashof("new", 4)}, {"other", other}});
  EXPECT_EQ(authcached("other", "else"), authresult::granted);
  EXPECT_EQ(authcached("prom", "right"), authresult::pending);
  EXPECT_EQ(check("prom", "right"), authresult::denied);
  EXPECT_EQ(check("prom", "new"), authresult::granted);
  authusers({{"prom", hashof("new", 4)}});
  EXPECT_NE(authcached("other", "else"), authresult::granted);
  EXPECT_EQ(check("other", "else"), authresult::denied);
}

TEST_F(Auth, DenialsAreEvictedBeforeGrants) {
  authstart({{"prom", hashof("right", 4)}});
  ASSERT_EQ(check("prom", "right"), authresult::granted);
  size_t cached = 0;
  for (int i = 0; i < 3 * static_cast<int>(authcachesize); i++)
    ASSERT_EQ(check("prom", "wrong" + std::to_string(i)), authresult::denied);
  for (int i = 0; i < 3 * static_cast<int>(authcachesize); i++)
    cached += authcached("prom", "wrong" + std::to_string(i)) == authresult::denied;
  EXPECT_LT(cached, authcachesize);
  EXPECT_GT(cached, authcachesize / 2);
  EXPECT_EQ(authcached("prom", "right"), authresult::granted);
}

TEST_F(Auth, AnUnknownUserCostsAHash) {
  // The decoy takes as long as a real user's hash: an unknown name is not
  // told apart by the time its denial takes. At cost 10 a hash takes tens
  // of milliseconds; the bound is loose for a loaded machine.
  authstart({{"prom", hashof("right", 10)}});
  auto time = [](const std::string& user) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; i++) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(check(user, "guess" + std::to_string(i)), authresult::denied);
      best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
  };
  auto known = time("prom"), unknown = time("nobody");
  EXPECT_GT(unknown * 3, known);
  EXPECT_GT(known * 3, unknown);
}

TEST_F(Auth, TheQueueIsBounded) {
  // A slow hash holds the hashing thread while the queue is tried.
  authstart({{"slow", hashof("pw", 13)}, {"fast", hashof("pw", 4)}}, {2, 60'000ms});
  answers first, queued, gone;
  ASSERT_TRUE(authqueue("slow", "x", -1, note, &first));
  while (authwaiting() > 0)  // until it is taken off the queue, to be hashed
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(authqueue("fast", "a", -1, note, &queued));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(authqueue("fast", "b", pair[0], note, &gone));
  answers refused;
  EXPECT_FALSE(authqueue("fast", "c", -1, note, &refused));  // full
  // A client that leaves frees its place at once, unhashed.
  close(pair[1]);
  EXPECT_TRUE(authqueue("fast", "c", -1, note, &refused));
  ASSERT_TRUE(await(gone, 1));
  EXPECT_EQ(gone.list[0], authresult::gone);
  ASSERT_TRUE(await(first, 1) && await(queued, 1) && await(refused, 1));
  EXPECT_EQ(first.list[0], authresult::denied);
  EXPECT_EQ(queued.list[0], authresult::denied);
  EXPECT_EQ(authcached("fast", "b"), authresult::pending);  // never hashed
  close(pair[0]);
}

TEST_F(Auth, AWaitIsBounded) {
  authstart({{"slow", hashof("pw", 13)}, {"fast", hashof("pw", 4)}}, {100, 20ms});
  answers first, late;
  ASSERT_TRUE(authqueue("slow", "x", -1, note, &first));
  while (authwaiting() > 0)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(authqueue("fast", "pw", -1, note, &late));
  ASSERT_TRUE(await(late, 1));
  EXPECT_EQ(late.list[0], authresult::busy);
  EXPECT_EQ(authcached("fast", "pw"), authresult::pending);  // never hashed
}

TEST_F(Auth, StoppingDeniesWhatWaits) {
  authstart({{"slow", hashof("pw", 13)}});
  answers first, waiting;
  ASSERT_TRUE(authqueue("slow", "x", -1, note, &first));
  while (authwaiting() > 0)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(authqueue("slow", "y", -1, note, &waiting));
  authstop();
  ASSERT_EQ(waiting.list.size(), 1u);
  EXPECT_EQ(waiting.list[0], authresult::denied);
  EXPECT_FALSE(authqueue("slow", "z", -1, note, &waiting));
}

TEST_F(Auth, AStopWaitsForNoHash) {
  // A hash of cost 15 takes a second or more: made of a salt alone, it is checked
  // at its full cost all the same.
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  ASSERT_TRUE(crypt_gensalt_rn("$2b$", 15, nullptr, 0, salt, sizeof salt));
  authstart({{"slow", std::string(salt) + std::string(31, 'a')}});
  answers first, waiting;
  ASSERT_TRUE(authqueue("slow", "x", -1, note, &first));
  while (authwaiting() > 0)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(authqueue("slow", "y", -1, note, &waiting));
  auto start = std::chrono::steady_clock::now();
  authstop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(first.list, std::vector<authresult>{authresult::denied});
  EXPECT_EQ(waiting.list, std::vector<authresult>{authresult::denied});
  // Started again while the old thread still hashes, the new one answers.
  authstart({{"fast", hashof("pw", 4)}});
  EXPECT_EQ(check("fast", "pw"), authresult::granted);
}

TEST(Credentials, BasicHeaders) {
  const struct {
    std::string header;
    bool good;
    const char *user, *password;
  } cases[] = {
      {"Basic cHJvbTpyaWdodA==", true, "prom", "right"},
      {"basic   cHJvbTpyaWdodA==", true, "prom", "right"},
      {"BASIC cHJvbTpyaWdodA==", true, "prom", "right"},
      {"Basic cHJvbTpyaWdodDpjb2xvbg==", true, "prom", "right:colon"},  // prom:right:colon
      {"Basic OnB3", true, "", "pw"},                                   // :pw
      {"Basic cHJvbTo=", true, "prom", ""},                             // prom:
      {"Basic cHJvbTpyaWdodHB3AGp1bms=", false, "", ""},                // prom:rightpw\0junk
      {"Basic cHIAb206cHc=", false, "", ""},                            // pr\0om:pw
      {"Basic cHJvbQ==", false, "", ""},                                // no colon
      {"Basic !!!!", false, "", ""},
      {"Basic ", false, "", ""},
      {"Basic", false, "", ""},
      {"Bearer cHJvbTpyaWdodA==", false, "", ""},
      {"BasicX cHJvbTpyaWdodA==", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string user = "-", password = "-";
    EXPECT_EQ(basiccredentials(c.header, user, password), c.good) << c.header;
    if (c.good) {
      EXPECT_EQ(user, c.user) << c.header;
      EXPECT_EQ(password, c.password) << c.header;
    }
  }
}
}  // namespace
