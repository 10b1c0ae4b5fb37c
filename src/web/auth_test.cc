#include "web/auth.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <set>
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

/// Makes the check with authcheck and queues it, as the door's gate does.
bool queue(authgate& g,
           const userset& u,
           std::string_view user,
           std::string_view password,
           std::string_view peer,
           int fd,
           void (*done)(void*, authresult),
           void* arg) {
  return authqueue(g, authcheck(u, user, password, peer, fd, done, arg));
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
  if (!queue(g, u, user, password, peer, -1, note, &s))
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
  // A cached grant is a grant of the address it answers; a cached denial
  // makes no record.
  peerkeys scraper = peerkeysof("10.5.0.1"), crowd = peerkeysof("10.6.0.1");
  EXPECT_EQ(authcached(g, u, "prom", "right", &scraper), authresult::granted);
  EXPECT_EQ(authcached(g, u, "prom", "wrong", &crowd), authresult::denied);
  std::lock_guard<std::mutex> hold(g.state->lock);
  EXPECT_EQ(peerrank(g.state->peers, scraper), 0u);
  EXPECT_EQ(peerrank(g.state->peers, crowd), 1u);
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
  // of milliseconds; the bound is loose for a loaded machine, and the best
  // of five leaves out the tries that a busy machine stretched.
  authgate g;
  userset u = makeusers({{"prom", hashof("right", 10)}});
  auto time = [&](const std::string& user) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; i++) {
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
  // One hashing thread, with room for two checks: a slow hash holds it
  // while the queue is tried. 10.1.0.1 is denied first.
  authgate g({2, 60'000ms, 1});
  userset u = makeusers({{"slow", hashof("pw", 13)}, {"fast", hashof("pw", 4)}});
  ASSERT_EQ(check(g, u, "fast", "no", "10.1.0.1"), authresult::denied);
  answers first, worst, gone;
  ASSERT_TRUE(queue(g, u, "slow", "x", "", -1, note, &first));
  taken(g);  // off the queue, to be hashed
  ASSERT_TRUE(queue(g, u, "fast", "a", "10.1.0.1", -1, note, &worst));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(queue(g, u, "fast", "b", "10.2.0.1", pair[0], note, &gone));
  // Full: the denied address's check makes room, answered busy at once.
  answers full;
  EXPECT_TRUE(queue(g, u, "fast", "c", "10.3.0.1", -1, note, &full));
  ASSERT_EQ(worst.list, std::vector<authresult>{authresult::busy});
  // Then one from that address again is refused: it ranks below all.
  answers refused;
  EXPECT_FALSE(queue(g, u, "fast", "e", "10.1.0.1", -1, note, &refused));
  // A client that leaves frees its place at once, unhashed, for the next.
  close(pair[1]);
  answers next;
  EXPECT_TRUE(queue(g, u, "fast", "d", "10.4.0.1", -1, note, &next));
  ASSERT_TRUE(await(gone, 1));
  EXPECT_EQ(gone.list[0], authresult::gone);
  ASSERT_TRUE(await(first, 1) && await(full, 1) && await(next, 1));
  EXPECT_EQ(first.list[0], authresult::denied);
  EXPECT_EQ(full.list[0], authresult::denied);
  EXPECT_EQ(next.list[0], authresult::denied);
  EXPECT_EQ(refused.list.size(), 0u);
  EXPECT_EQ(authcached(g, u, "fast", "a"), authresult::pending);  // never hashed
  EXPECT_EQ(authcached(g, u, "fast", "b"), authresult::pending);
  std::lock_guard<std::mutex> hold(g.state->lock);
  // Neither leaving nor a 503 is a record: the door's own refusal ranks
  // no address below one it knows nothing of.
  EXPECT_EQ(peerrank(g.state->peers, peerkeysof("10.2.0.1")), 1u);
  EXPECT_EQ(peerrank(g.state->peers, peerkeysof("10.1.0.1")), 3u);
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
    authgate g({full ? 2u : 10u, 60'000ms, 1});
    answers first;
    ASSERT_TRUE(queue(g, u, "slow", "x", "", -1, note, &first));
    taken(g);  // the hashing thread held while the rest are queued
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(shutdown(pair[1], SHUT_WR), 0);
    sequence s;
    tag there{&s, 1}, half{&s, 2}, more{&s, 3};
    ASSERT_TRUE(queue(g, u, "fast", "wrong", "there", -1, tagged, &there));
    ASSERT_TRUE(queue(g, u, "fast", "pw", "half", pair[0], tagged, &half));
    ASSERT_TRUE(queue(g, u, "fast", "wrong2", "more", -1, tagged, &more));
    std::unique_lock<std::mutex> hold(s.lock);
    ASSERT_TRUE(s.given.wait_for(hold, 30s, [&] { return s.list.size() == 3; })) << full;
    // The other two rank alike: either may go first.
    using answer = std::pair<int, authresult>;
    std::set<answer> others = {{1, authresult::denied}, {3, authresult::denied}};
    if (full) {  // it makes room, though the other is older
      EXPECT_EQ(s.list[0], answer(2, authresult::busy));
      EXPECT_EQ(std::set<answer>(s.list.begin() + 1, s.list.end()), others);
    } else {
      EXPECT_EQ(s.list[2], answer(2, authresult::granted));
      EXPECT_EQ(std::set<answer>(s.list.begin(), s.list.begin() + 2), others);
    }
    hold.unlock();
    close(pair[0]);
    close(pair[1]);
  }
}

TEST(Auth, AWaitIsBounded) {
  authgate g({100, 20ms, 1});
  userset u = makeusers({{"slow", hashof("pw", 13)}, {"fast", hashof("pw", 4)}});
  answers first, late;
  ASSERT_TRUE(queue(g, u, "slow", "x", "", -1, note, &first));
  taken(g);
  ASSERT_TRUE(queue(g, u, "fast", "pw", "10.0.0.9", -1, note, &late));
  ASSERT_TRUE(await(late, 1));
  EXPECT_EQ(late.list[0], authresult::busy);
  EXPECT_EQ(authcached(g, u, "fast", "pw"), authresult::pending);  // never hashed
  std::lock_guard<std::mutex> hold(g.state->lock);
  EXPECT_EQ(peerrank(g.state->peers, peerkeysof("10.0.0.9")), 1u);  // no record of a 503
}

TEST(Auth, StoppingDeniesWhatWaits) {
  authgate g({100, 10'000ms, 1});
  userset u = makeusers({{"slow", hashof("pw", 13)}});
  answers first, waiting;
  ASSERT_TRUE(queue(g, u, "slow", "x", "", -1, note, &first));
  taken(g);
  ASSERT_TRUE(queue(g, u, "slow", "y", "", -1, note, &waiting));
  authstop(g);
  ASSERT_EQ(waiting.list.size(), 1u);
  EXPECT_EQ(waiting.list[0], authresult::denied);
  EXPECT_FALSE(queue(g, u, "slow", "z", "", -1, note, &waiting));
}

TEST(Auth, AStopWaitsForNoHash) {
  // A hash of cost 15 takes a second or more: made of a salt alone, it is checked
  // at its full cost all the same.
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  ASSERT_TRUE(crypt_gensalt_rn("$2b$", 15, nullptr, 0, salt, sizeof salt));
  userset slow = makeusers({{"slow", std::string(salt) + std::string(31, 'a')}});
  answers first, waiting;
  auto g = std::make_unique<authgate>(authbounds{100, 10'000ms, 1});
  ASSERT_TRUE(queue(*g, slow, "slow", "x", "", -1, note, &first));
  taken(*g);
  ASSERT_TRUE(queue(*g, slow, "slow", "y", "", -1, note, &waiting));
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
    q.emplace_back().peer = peerkeysof(p);
  return q;
}

/// Returns every index that f gives over many random numbers.
template <class F>
std::set<size_t> picks(F f) {
  std::set<size_t> out;
  std::minstd_rand random(7);
  for (int i = 0; i < 200; i++)
    out.insert(f(random()));
  return out;
}

TEST(Order, ByRecordThenLot) {
  using enum authresult;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, authresult>> notes;  // in order
    std::vector<std::string> queue;
    std::string newpeer;
    std::set<size_t> next, drop;  // indexes in queue; queue.size(): the new one
  } cases[] = {
      {"equals: any",
       {},
       {"10.0.0.1", "10.0.1.1", "10.0.2.1"},
       "10.0.3.1",
       {0, 1, 2},
       {0, 1, 2, 3}},
      {"denied behind unknown",
       {{"10.2.0.1", denied}},
       {"10.1.0.1", "10.2.0.1"},
       "10.3.0.1",
       {0},
       {1}},
      {"fewer denials first",
       {{"10.1.0.1", denied}, {"10.2.0.1", denied}, {"10.2.0.1", denied}},
       {"10.2.0.1", "10.1.0.1"},
       "10.3.0.1",
       {1},
       {0}},
      {"unknown in a denied network behind unknown",
       {{"10.1.0.9", denied}},
       {"10.1.0.5", "10.2.0.5"},
       "10.3.0.1",
       {1},
       {0}},
      {"a denied address behind its network's unknowns",
       {{"10.1.0.9", denied}},
       {"10.1.0.9", "10.1.0.5"},
       "10.1.0.6",
       {1},
       {0}},
      {"a 503 and a client gone make no record",
       {{"10.1.0.1", busy}, {"10.2.0.1", gone}},
       {"10.1.0.1", "10.2.0.1", "10.3.0.1"},
       "10.4.0.1",
       {0, 1, 2},
       {0, 1, 2, 3}},
      {"a grant goes first",
       {{"10.9.0.1", granted}},
       {"10.1.0.1", "10.9.0.1", "10.2.0.1"},
       "10.3.0.1",
       {1},
       {0, 2, 3}},
      {"a grant clears the address's denials and its network's",
       {{"10.9.0.1", denied}, {"10.9.0.1", denied}, {"10.9.0.1", granted}},
       {"10.1.0.1", "10.9.0.1", "10.9.0.2"},
       "10.3.0.1",
       {1},
       {0, 2, 3}},
      {"a denial after a grant",
       {{"10.9.0.1", granted}, {"10.9.0.1", denied}},
       {"10.9.0.1", "10.1.0.1"},
       "10.3.0.1",
       {1},
       {0}},
      {"the worst's checks make room",
       {{"10.2.0.1", denied}, {"10.3.0.1", denied}},
       {"10.1.0.1", "10.2.0.1", "10.3.0.1", "10.2.0.1"},
       "10.4.0.1",
       {0},
       {1, 2, 3}},
      {"the new one among the worst",
       {{"10.2.0.1", denied}},
       {"10.1.0.1", "10.2.0.1"},
       "10.2.0.1",
       {0},
       {1, 2}},
      {"the new one refused, the worst",
       {{"10.2.0.1", denied}, {"10.8.0.1", denied}, {"10.8.0.1", denied}},
       {"10.1.0.1", "10.2.0.1"},
       "10.8.0.1",
       {0},
       {2}},
      {"the new one refused behind a grant",
       {{"10.9.0.1", granted}},
       {"10.9.0.1"},
       "10.1.0.1",
       {0},
       {1}},
      {"an empty queue refuses the new one", {}, {}, "10.1.0.1", {}, {0}},
      {"an IPv6 /64 is one address, a /48 its network",
       {{"2001:db8:1:2::1", denied}},
       {"2001:db8:1:2:ffff::9", "2001:db8:1:3::1", "2001:db8:2::1"},
       "2001:db8:1:2::7",
       {2},
       {0, 3}},
      {"an IPv4-mapped address is its IPv4 one",
       {{"::ffff:10.1.0.1", denied}},
       {"10.1.0.1", "10.2.0.1"},
       "::ffff:10.2.0.7",
       {1},
       {0}},
  };
  for (const auto& c : cases) {
    peerrecords r(16);
    for (const auto& [peer, a] : c.notes)
      peernote(r, peerkeysof(peer), a);
    std::vector<authjob> q = queueof(c.queue);
    if (!q.empty()) {
      EXPECT_EQ(picks([&](uint64_t n) { return nextcheck(q, r, n); }), c.next) << c.what;
    }
    EXPECT_EQ(picks([&](uint64_t n) { return dropcheck(q, r, peerkeysof(c.newpeer), n); }), c.drop)
        << c.what;
  }
}

TEST(Order, RecordsAreBounded) {
  // 8 denied addresses kept, 2 granted, 2 networks; the least recently
  // noted is forgotten, and ranks as one never seen.
  peerrecords r(8);
  auto rank = [&](const std::string& p) { return peerrank(r, peerkeysof(p)); };
  auto note = [&](const std::string& p, authresult a) { peernote(r, peerkeysof(p), a); };
  // A crowd answered 503, or gone: no record at all.
  for (int i = 0; i < 10'000; i++)
    note("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
         i % 2 ? authresult::busy : authresult::gone);
  EXPECT_TRUE(r.denied.order.empty() && r.granted.order.empty() && r.networks.order.empty());
  for (std::string p : {"10.9.0.1", "10.9.0.2", "10.9.0.3"})
    note(p, authresult::granted);  // 10.9.0.1 forgotten among the grants
  EXPECT_EQ(rank("10.9.0.1"), 1u);
  EXPECT_EQ(rank("10.9.0.3"), 0u);
  // Denials of 20 addresses in 20 networks: the last 8 and the last 2
  // networks kept, the grants untouched.
  for (int i = 0; i < 20; i++)
    note("10.1." + std::to_string(i) + ".1", authresult::denied);
  EXPECT_EQ(r.denied.order.size(), 8u);
  EXPECT_EQ(r.denied.index.size(), 8u);
  EXPECT_EQ(r.networks.order.size(), 2u);
  EXPECT_EQ(rank("10.1.0.1"), 1u);   // forgotten, its network too
  EXPECT_EQ(rank("10.1.12.1"), 3u);  // kept
  EXPECT_EQ(rank("10.1.12.2"), 1u);  // its network forgotten
  EXPECT_EQ(rank("10.1.19.2"), 2u);  // its network kept
  EXPECT_EQ(rank("10.9.0.2"), 0u);
  // Noted again, a record is the most recent: 10.1.12.1 outlives the
  // next seven.
  note("10.1.12.1", authresult::denied);
  for (int i = 20; i < 27; i++)
    note("10.1." + std::to_string(i) + ".1", authresult::denied);
  EXPECT_EQ(rank("10.1.12.1"), 4u);
  EXPECT_EQ(rank("10.1.13.1"), 1u);
  // A grant's address that is denied moves among the others.
  note("10.9.0.2", authresult::denied);
  EXPECT_EQ(rank("10.9.0.2"), 3u);
  EXPECT_EQ(r.granted.order.size(), 1u);
  EXPECT_EQ(r.denied.order.size(), 8u);
}

TEST(Hashers, HalfTheCPUsAndOne) {
  const struct {
    size_t cpus, threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 7}, {16, 8}, {256, 128}};
  for (const auto& c : cases)
    EXPECT_EQ(hashthreads(c.cpus), c.threads) << c.cpus;
  // This process's own CPUs, as sched_getaffinity gives them.
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usablecpus(), static_cast<size_t>(CPU_COUNT(&set)));
  authgate g;
  EXPECT_EQ(g.state->bounds.threads, hashthreads(usablecpus()));
}

TEST(Hashers, StartAtNeed) {
  // None until a check comes, one more for each check that finds none
  // idle, never more than the bound; the queue's room is the bound's.
  authgate g({2, 60'000ms, 3});
  EXPECT_EQ(g.threads.size(), 0u);
  EXPECT_EQ(g.state->queue.capacity(), 0u);
  userset u = makeusers({{"slow", hashof("pw", 12)}, {"fast", hashof("pw", 4)}});
  EXPECT_EQ(check(g, u, "fast", "pw", "10.0.0.1"), authresult::granted);
  EXPECT_EQ(g.threads.size(), 1u);
  EXPECT_EQ(g.state->queue.capacity(), 6u);
  answers slow;
  for (int i = 0; i < 6; i++)
    ASSERT_TRUE(queue(g, u, "slow", "x" + std::to_string(i), "10.0.0.1", -1, note, &slow));
  EXPECT_EQ(g.threads.size(), 3u);
  ASSERT_TRUE(await(slow, 6));
  EXPECT_EQ(slow.list, std::vector<authresult>(6, authresult::denied));
  EXPECT_EQ(g.threads.size(), 3u);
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
  // Records made through the gate: the scraper's address granted, the
  // crowd's denied. A slow hash then holds the one thread while checks
  // queue, and then beyond the bound.
  authgate g({5, 60'000ms, 1});
  auto u =
      std::make_unique<userset>(makeusers({{"fast", hashof("pw", 4)}, {"slow", hashof("pw", 13)}}));
  ASSERT_EQ(check(g, *u, "fast", "pw", "10.9.0.1"), authresult::granted);
  ASSERT_EQ(check(g, *u, "fast", "wrong", "10.1.0.1"), authresult::denied);
  tally t;
  std::vector<ticket> k;
  k.reserve(8);
  answers hold;
  ASSERT_TRUE(queue(g, *u, "slow", "x", "", -1, note, &hold));
  taken(g);
  const struct {
    const char *name, *peer, *user, *password;
    bool queued;
  } checks[] = {
      {"crowd", "10.1.0.1", "fast", "guess1", true},
      {"one", "10.2.0.1", "fast", "guess2", true},
      {"near", "10.1.0.2", "nobody", "guess3", true},
      {"three", "10.3.0.1", "fast", "guess4", true},
      {"scraper", "10.9.0.1", "fast", "pw2", true},     // the queue is full now
      {"four", "10.4.0.1", "fast", "guess5", true},     // "crowd" answered busy for it
      {"crowd2", "10.1.0.1", "fast", "guess6", false},  // the worst: refused
  };
  for (const auto& c : checks) {
    k.push_back({&t, c.name});
    EXPECT_EQ(queue(g, *u, c.user, c.password, c.peer, -1, noted, &k.back()), c.queued) << c.name;
  }
  u.reset();  // each check holds its own hash
  std::unique_lock<std::mutex> lock(t.lock);
  ASSERT_TRUE(t.given.wait_for(lock, 30s, [&] { return t.list.size() == 6; }));
  // The grant, then the addresses never seen in any order, then the one
  // in the denied address's network.
  using a = std::pair<std::string, authresult>;
  EXPECT_EQ(t.list[0], a("crowd", authresult::busy));
  EXPECT_EQ(t.list[1], a("scraper", authresult::denied));
  EXPECT_EQ(std::set<a>(t.list.begin() + 2, t.list.begin() + 5),
            (std::set<a>{{"one", authresult::denied},
                         {"three", authresult::denied},
                         {"four", authresult::denied}}));
  EXPECT_EQ(t.list[5], a("near", authresult::denied));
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
