#include "web/auth.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace web {

namespace {
using namespace std::chrono_literals;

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

/// Checks user and password against u through g as the server does: the
/// cache, else the queue; returns the answer.
authresult check(authgate& g,
                 const userset& u,
                 const std::string& user,
                 const std::string& password,
                 const std::string& peer = "") {
  authresult a = authcached(g, u, user, password);
  if (a != authresult::pending)
    return a;
  answers s;
  if (!authqueue(g, u, user, password, peer, -1, note, &s))
    return authresult::busy;
  EXPECT_TRUE(await(s, 1));
  return s.list.at(0);
}

/// Waits until g's thread has taken every check off the queue.
void taken(authgate& g) {
  while (authwaiting(g) > 0)
    std::this_thread::sleep_for(1ms);
}

TEST(Auth, GrantsAndDenials) {
  authgate g;
  std::string other = hashof("else", 4);
  userset u = makeusers({{"prom", hashof("right", 4)}, {"other", other}});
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
    EXPECT_EQ(authcached(g, u, c.user, c.password), authresult::pending)
        << c.user << ":" << c.password;
    EXPECT_EQ(check(g, u, c.user, c.password), c.answer) << c.user << ":" << c.password;
    // Cached now: the same answer, without the queue.
    EXPECT_EQ(authcached(g, u, c.user, c.password), c.answer) << c.user << ":" << c.password;
  }
  // The users of the next configuration: a cached answer holds only while
  // its user keeps the hash it was checked against.
  userset next = makeusers({{"prom", hashof("new", 4)}, {"other", other}});
  EXPECT_EQ(authcached(g, next, "other", "else"), authresult::granted);
  EXPECT_EQ(authcached(g, next, "prom", "right"), authresult::pending);
  EXPECT_EQ(check(g, next, "prom", "right"), authresult::denied);
  EXPECT_EQ(check(g, next, "prom", "new"), authresult::granted);
  userset last = makeusers({{"prom", hashof("new", 4)}});
  EXPECT_NE(authcached(g, last, "other", "else"), authresult::granted);
  EXPECT_EQ(check(g, last, "other", "else"), authresult::denied);
  // Each check goes by the users it is given, not the last ones made.
  EXPECT_EQ(authcached(g, u, "prom", "right"), authresult::granted);
}

TEST(Auth, DenialsAreEvictedBeforeGrants) {
  authgate g;
  userset u = makeusers({{"prom", hashof("right", 4)}});
  ASSERT_EQ(check(g, u, "prom", "right"), authresult::granted);
  size_t cached = 0;
  for (int i = 0; i < 3 * static_cast<int>(authcachesize); i++)
    ASSERT_EQ(check(g, u, "prom", "wrong" + std::to_string(i)), authresult::denied);
  for (int i = 0; i < 3 * static_cast<int>(authcachesize); i++)
    cached += authcached(g, u, "prom", "wrong" + std::to_string(i)) == authresult::denied;
  EXPECT_LT(cached, authcachesize);
  EXPECT_GT(cached, authcachesize / 2);
  EXPECT_EQ(authcached(g, u, "prom", "right"), authresult::granted);
}

TEST(Auth, AnUnknownUserCostsAHash) {
  // The decoy takes as long as a real user's hash: an unknown name is not
  // told apart by the time its denial takes. At cost 10 a hash takes tens
  // of milliseconds; the bound is loose for a loaded machine.
  authgate g;
  userset u = makeusers({{"prom", hashof("right", 10)}});
  auto time = [&](const std::string& user) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; i++) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(check(g, u, user, "guess" + std::to_string(i)), authresult::denied);
      best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
  };
  auto known = time("prom"), unknown = time("nobody");
  EXPECT_GT(unknown * 3, known);
  EXPECT_GT(known * 3, unknown);
}

TEST(Auth, TheQueueIsBounded) {
  // A slow hash holds the hashing thread while the queue is tried.
  authgate g({2, 60'000ms});
  userset u = makeusers({{"slow", hashof("pw", 13)}, {"fast", hashof("pw", 4)}});
  answers first, oldest, gone;
  ASSERT_TRUE(authqueue(g, u, "slow", "x", "", -1, note, &first));
  taken(g);  // off the queue, to be hashed
  ASSERT_TRUE(authqueue(g, u, "fast", "a", "", -1, note, &oldest));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(authqueue(g, u, "fast", "b", "leaves", pair[0], note, &gone));
  // Full, all alike: the oldest makes room, answered busy at once.
  answers full;
  EXPECT_TRUE(authqueue(g, u, "fast", "c", "", -1, note, &full));
  ASSERT_EQ(oldest.list, std::vector<authresult>{authresult::busy});
  // A client that leaves frees its place at once, unhashed, for the next.
  close(pair[1]);
  answers next;
  EXPECT_TRUE(authqueue(g, u, "fast", "d", "", -1, note, &next));
  ASSERT_TRUE(await(gone, 1));
  EXPECT_EQ(gone.list[0], authresult::gone);
  ASSERT_TRUE(await(first, 1) && await(full, 1) && await(next, 1));
  EXPECT_EQ(first.list[0], authresult::denied);
  EXPECT_EQ(full.list[0], authresult::denied);
  EXPECT_EQ(next.list[0], authresult::denied);
  EXPECT_EQ(authcached(g, u, "fast", "a"), authresult::pending);  // never hashed
  EXPECT_EQ(authcached(g, u, "fast", "b"), authresult::pending);
  std::lock_guard<std::mutex> hold(g.state->lock);
  EXPECT_EQ(peerrank(g.state->peers, "leaves"), 1u);  // leaving is no failure
  close(pair[0]);
}

/// Answers to checks told apart by a number, in the order given.
struct sequence {
  std::mutex lock;
  std::condition_variable given;
  std::vector<std::pair<int, authresult>> list;
};
struct tag {
  sequence* s;
  int id;
};
void tagged(void* arg, authresult a) {
  auto* t = static_cast<tag*>(arg);
  std::lock_guard<std::mutex> hold(t->s->lock);
  t->s->list.emplace_back(t->id, a);
  t->s->given.notify_all();
}

TEST(Auth, AHalfClosedClientIsAnsweredAfterTheOthers) {
  // Its side shut after its request, as nc -N leaves it: it reads its
  // answer, but looks like a client that closed its socket, so it waits
  // behind the others and is the first to make room.
  userset u = makeusers({{"slow", hashof("pw", 12)}, {"fast", hashof("pw", 4)}});
  for (bool full : {false, true}) {
    authgate g({full ? 2u : 10u, 60'000ms});
    answers first;
    ASSERT_TRUE(authqueue(g, u, "slow", "x", "", -1, note, &first));
    taken(g);  // the hashing thread held while the rest are queued
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(shutdown(pair[1], SHUT_WR), 0);
    sequence s;
    tag there{&s, 1}, half{&s, 2}, more{&s, 3};
    ASSERT_TRUE(authqueue(g, u, "fast", "wrong", "there", -1, tagged, &there));
    ASSERT_TRUE(authqueue(g, u, "fast", "pw", "half", pair[0], tagged, &half));
    ASSERT_TRUE(authqueue(g, u, "fast", "wrong2", "more", -1, tagged, &more));
    std::unique_lock<std::mutex> hold(s.lock);
    ASSERT_TRUE(s.given.wait_for(hold, 30s, [&] { return s.list.size() == 3; })) << full;
    using answer = std::pair<int, authresult>;
    if (full)  // it makes room, though the other is older
      EXPECT_EQ(s.list,
                (std::vector<answer>{
                    {2, authresult::busy}, {1, authresult::denied}, {3, authresult::denied}}));
    else
      EXPECT_EQ(s.list,
                (std::vector<answer>{
                    {1, authresult::denied}, {3, authresult::denied}, {2, authresult::granted}}));
    hold.unlock();
    close(pair[0]);
    close(pair[1]);
  }
}

TEST(Auth, AWaitIsBounded) {
  authgate g({100, 20ms});
  userset u = makeusers({{"slow", hashof("pw", 13)}, {"fast", hashof("pw", 4)}});
  answers first, late;
  ASSERT_TRUE(authqueue(g, u, "slow", "x", "", -1, note, &first));
  taken(g);
  ASSERT_TRUE(authqueue(g, u, "fast", "pw", "late", -1, note, &late));
  ASSERT_TRUE(await(late, 1));
  EXPECT_EQ(late.list[0], authresult::busy);
  EXPECT_EQ(authcached(g, u, "fast", "pw"), authresult::pending);  // never hashed
  std::lock_guard<std::mutex> hold(g.state->lock);
  EXPECT_EQ(peerrank(g.state->peers, "late"), 2u);  // a failure of its address
}

TEST(Auth, StoppingDeniesWhatWaits) {
  authgate g;
  userset u = makeusers({{"slow", hashof("pw", 13)}});
  answers first, waiting;
  ASSERT_TRUE(authqueue(g, u, "slow", "x", "", -1, note, &first));
  taken(g);
  ASSERT_TRUE(authqueue(g, u, "slow", "y", "", -1, note, &waiting));
  authstop(g);
  ASSERT_EQ(waiting.list.size(), 1u);
  EXPECT_EQ(waiting.list[0], authresult::denied);
  EXPECT_FALSE(authqueue(g, u, "slow", "z", "", -1, note, &waiting));
}

TEST(Auth, AStopWaitsForNoHash) {
  // A hash of cost 15 takes a second or more: made of a salt alone, it is checked
  // at its full cost all the same.
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  ASSERT_TRUE(crypt_gensalt_rn("$2b$", 15, nullptr, 0, salt, sizeof salt));
  userset slow = makeusers({{"slow", std::string(salt) + std::string(31, 'a')}});
  answers first, waiting;
  auto g = std::make_unique<authgate>();
  ASSERT_TRUE(authqueue(*g, slow, "slow", "x", "", -1, note, &first));
  taken(*g);
  ASSERT_TRUE(authqueue(*g, slow, "slow", "y", "", -1, note, &waiting));
  auto start = std::chrono::steady_clock::now();
  authstop(*g);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(first.list, std::vector<authresult>{authresult::denied});
  EXPECT_EQ(waiting.list, std::vector<authresult>{authresult::denied});
  // Gone while its old thread still hashes; another gate answers.
  g.reset();
  authgate again;
  userset fast = makeusers({{"fast", hashof("pw", 4)}});
  EXPECT_EQ(check(again, fast, "fast", "pw"), authresult::granted);
}

/// Returns a queue of checks from peers, oldest first.
std::vector<authjob> queueof(const std::vector<std::string>& peers) {
  std::vector<authjob> q;
  for (const std::string& p : peers)
    q.push_back({"", "", "", p, true, -1, {}, nullptr, nullptr});
  return q;
}

TEST(Order, ByRecordThenAge) {
  using enum authresult;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, authresult>> notes;  // in order
    std::vector<std::string> queue;                         // oldest first
    size_t lifo;
    std::string newpeer;
    size_t next, drop;  // indexes in queue; drop == queue.size(): the new one
  } cases[] = {
      {"equals, short: oldest first", {}, {"a", "b", "c"}, 3, "d", 0, 0},
      {"equals, long: newest first", {}, {"a", "b", "c"}, 2, "d", 2, 0},
      {"denied behind unknown", {{"b", denied}}, {"a", "b"}, 0, "c", 0, 1},
      {"denied behind unknown, newer", {{"a", denied}}, {"a", "b"}, 10, "c", 1, 0},
      {"fewer failures first",
       {{"a", denied}, {"b", denied}, {"b", denied}},
       {"b", "a"},
       0,
       "c",
       1,
       0},
      {"busy fails as denied does", {{"a", busy}}, {"a", "b"}, 10, "c", 1, 0},
      {"gone is no failure", {{"a", gone}}, {"a", "b"}, 0, "c", 1, 0},
      {"a grant goes first", {{"s", granted}}, {"a", "s", "b"}, 0, "c", 1, 0},
      {"a grant clears failures",
       {{"s", denied}, {"s", denied}, {"s", granted}},
       {"a", "s"},
       10,
       "c",
       1,
       0},
      {"a denial after a grant", {{"s", granted}, {"s", denied}}, {"s", "a"}, 10, "c", 1, 0},
      {"the worst's oldest makes room",
       {{"b", denied}, {"c", denied}},
       {"a", "b", "c", "b"},
       10,
       "d",
       0,
       1},
      {"the worst's oldest, ahead of the new", {{"b", denied}}, {"a", "b"}, 10, "b", 0, 1},
      {"the new one refused, the worst",
       {{"b", denied}, {"x", denied}, {"x", denied}},
       {"a", "b"},
       10,
       "x",
       0,
       2},
      {"the new one refused behind a grant", {{"s", granted}}, {"s"}, 10, "a", 0, 1},
      {"an empty queue refuses the new one", {}, {}, 10, "a", 0, 0},
  };
  for (const auto& c : cases) {
    peerrecords r{16, {}, {}, {}};
    for (const auto& [peer, a] : c.notes)
      peernote(r, peer, a);
    std::vector<authjob> q = queueof(c.queue);
    if (!q.empty()) {
      EXPECT_EQ(nextcheck(q, r, c.lifo), c.next) << c.what;
    }
    EXPECT_EQ(dropcheck(q, r, c.newpeer), c.drop) << c.what;
  }
}

TEST(Order, RecordsAreBounded) {
  // The least recently noted is forgotten, and ranks as one never seen.
  peerrecords r{3, {}, {}, {}};
  for (std::string p : {"a", "b", "c", "b", "d"})
    peernote(r, p, authresult::denied);
  EXPECT_EQ(r.failed.size(), 3u);
  EXPECT_EQ(r.index.size(), 3u);
  EXPECT_EQ(peerrank(r, "a"), 1u);  // forgotten
  EXPECT_EQ(peerrank(r, "b"), 3u);
  peernote(r, "c", authresult::granted);  // moved to the grants
  peernote(r, "e", authresult::denied);   // room made by then
  EXPECT_EQ(peerrank(r, "b"), 3u);
  EXPECT_EQ(peerrank(r, "c"), 0u);
  EXPECT_EQ(peerrank(r, "d"), 2u);
  peernote(r, "f", authresult::denied);  // forgets b, noted before d
  EXPECT_EQ(peerrank(r, "b"), 1u);
  EXPECT_EQ(peerrank(r, "d"), 2u);
  // A crowd of addresses that fail, one at a time: the records stay as
  // many as the bound, and the grants' are kept.
  for (std::string p : {"g1", "g2", "g3", "g4"})
    peernote(r, p, authresult::granted);  // c forgotten among the grants
  for (int i = 0; i < 10'000; i++)
    peernote(r, "10.0." + std::to_string(i), authresult::busy);
  EXPECT_EQ(r.failed.size(), 3u);
  EXPECT_EQ(r.granted.size(), 3u);
  EXPECT_EQ(r.index.size(), 6u);
  EXPECT_EQ(peerrank(r, "10.0.9999"), 2u);
  EXPECT_EQ(peerrank(r, "c"), 1u);
  EXPECT_EQ(peerrank(r, "g2"), 0u);
  // A grant's address that fails moves back among the others.
  peernote(r, "g2", authresult::denied);
  EXPECT_EQ(peerrank(r, "g2"), 2u);
  EXPECT_EQ(r.failed.size(), 3u);
  EXPECT_EQ(r.granted.size(), 2u);
  EXPECT_EQ(r.index.size(), 5u);
}

/// The order in which a gate answers checks, each by its name.
struct tally {
  std::mutex lock;
  std::condition_variable given;
  std::vector<std::pair<std::string, authresult>> list;
};
struct ticket {
  tally* t;
  std::string name;
};

void noted(void* arg, authresult a) {
  auto* k = static_cast<ticket*>(arg);
  std::lock_guard<std::mutex> hold(k->t->lock);
  k->t->list.emplace_back(k->name, a);
  k->t->given.notify_all();
}

TEST(Order, TheGateHashesByRecord) {
  // Records made through the gate: "scraper" granted, "crowd" denied. A
  // slow hash then holds the thread while checks queue, beyond the point
  // where the newest of equals goes first, and then beyond the bound.
  authgate g({5, 60'000ms, 2});
  auto u =
      std::make_unique<userset>(makeusers({{"fast", hashof("pw", 4)}, {"slow", hashof("pw", 13)}}));
  ASSERT_EQ(check(g, *u, "fast", "pw", "scraper"), authresult::granted);
  ASSERT_EQ(check(g, *u, "fast", "wrong", "crowd"), authresult::denied);
  tally t;
  std::vector<ticket> k;
  k.reserve(8);
  answers hold;
  ASSERT_TRUE(authqueue(g, *u, "slow", "x", "", -1, note, &hold));
  taken(g);
  const struct {
    const char *name, *peer, *user, *password;
    bool queued;
  } checks[] = {
      {"crowd", "crowd", "fast", "guess1", true},    {"one", "10.0.0.1", "fast", "guess2", true},
      {"two", "10.0.0.2", "nobody", "guess3", true}, {"three", "10.0.0.3", "fast", "guess4", true},
      {"scraper", "scraper", "fast", "pw2", true},   // the queue is full now
      {"four", "10.0.0.4", "fast", "guess5", true},  // "crowd" answered busy for it
      {"crowd2", "crowd", "fast", "guess6", false},  // the worst: refused
  };
  for (const auto& c : checks) {
    k.push_back({&t, c.name});
    EXPECT_EQ(authqueue(g, *u, c.user, c.password, c.peer, -1, noted, &k.back()), c.queued)
        << c.name;
  }
  u.reset();  // each check holds its own hash
  std::unique_lock<std::mutex> lock(t.lock);
  ASSERT_TRUE(t.given.wait_for(lock, 30s, [&] { return t.list.size() == 6; }));
  // Once no more than two wait, the oldest of equals goes first.
  std::vector<std::pair<std::string, authresult>> want = {
      {"crowd", authresult::busy},   {"scraper", authresult::denied}, {"four", authresult::denied},
      {"three", authresult::denied}, {"one", authresult::denied},     {"two", authresult::denied},
  };
  EXPECT_EQ(t.list, want);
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

}  // namespace web
