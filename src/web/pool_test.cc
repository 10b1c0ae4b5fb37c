#include "web/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web {
namespace {
using namespace std::chrono_literals;

/// Returns one gauge family.
std::vector<prometheus::MetricFamily> family() {
  prometheus::MetricFamily f{"pooled", "A pool's own.", prometheus::MetricType::Gauge, {}};
  f.metric.emplace_back().gauge.value = 1;
  return {f};
}

/// A job's answers as its resume is told them: how many, and the codes.
struct told {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<unsigned> codes;
  std::shared_ptr<scrapejob> job;

  static void note(void* arg) {
    // Called under the job's lock.
    auto* t = static_cast<told*>(arg);
    std::lock_guard<std::mutex> hold(t->lock);
    t->codes.push_back(t->job->code);
    t->changed.notify_all();
  }
  bool wait(size_t n = 1) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 10s, [&] { return codes.size() >= n; });
  }
};

/// Admits and hands over a job told of in t; false when refused.
bool submit(scrapepool& p, told& t) {
  t.job = std::make_shared<scrapejob>();
  t.job->resume = told::note;
  t.job->arg = &t;
  bool alone;
  if (!scrapeadmit(p, alone))
    return false;
  scrapehandover(p, t.job);
  return true;
}

/// Scrapes held until let go.
struct gate {
  std::mutex lock;
  std::condition_variable changed;
  unsigned held = 0;
  bool open = false;

  std::vector<prometheus::MetricFamily> pass() {
    std::unique_lock<std::mutex> hold(lock);
    held++;
    changed.notify_all();
    changed.wait(hold, [&] { return open; });
    return family();
  }
  void letgo() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  bool waitfor(unsigned n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 10s, [&] { return held >= n; });
  }
};

/// Waits until p has n workers; false after 10 s.
bool workersare(scrapepool& p, unsigned n) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(5ms))
    if (scrapeworkers(p) == n)
      return true;
  return false;
}

TEST(Pool, WorkersNeverOutnumberTheBound) {
  // 32 clients scrape in a loop against a bound of 4: each answer
  // comes before its worker is idle again, when a scrape let in then
  // would start a fifth.
  scrapepool p;
  p.most = 4;
  std::atomic<unsigned> most{0};
  p.scrape = [&] {
    most = std::max(most.load(), scrapeworkers(p));
    std::this_thread::sleep_for(100us);
    return family();
  };
  std::atomic<unsigned> served{0}, refused{0}, twice{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 32; i++)
    clients.emplace_back([&] {
      for (int n = 0; n < 50; n++) {
        told t;
        if (!submit(p, t)) {
          refused++;
          continue;
        }
        ASSERT_TRUE(t.wait());
        std::this_thread::sleep_for(50us);  // a late second answer shows here
        std::lock_guard<std::mutex> hold(t.lock);
        twice += t.codes.size() > 1;
        served += t.codes == std::vector<unsigned>{200};
      }
    });
  for (auto& c : clients)
    c.join();
  EXPECT_LE(most.load(), 4u);
  EXPECT_LE(scrapeworkers(p), 4u);
  EXPECT_GT(served.load(), 0u);
  EXPECT_GT(refused.load(), 0u);
  EXPECT_EQ(served + refused, 32u * 50);
  EXPECT_EQ(twice.load(), 0u);
  scrapestop(p);
  EXPECT_TRUE(scrapeended(p, 1s));
}

TEST(Pool, IdleWorkersEndWithOrWithoutABound) {
  for (unsigned most : {8u, 0u}) {
    scrapepool p;
    p.most = most;
    p.idlefor = 100ms;
    gate g;
    p.scrape = [&] { return g.pass(); };
    std::vector<told> ts(8);
    for (auto& t : ts)
      ASSERT_TRUE(submit(p, t)) << most;
    ASSERT_TRUE(g.waitfor(8)) << most;
    EXPECT_EQ(scrapeworkers(p), 8u) << most;
    // Held, they do not end however long they take.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(scrapeworkers(p), 8u) << most;
    g.letgo();
    for (auto& t : ts)
      ASSERT_TRUE(t.wait()) << most;
    EXPECT_TRUE(workersare(p, 0)) << most;
    // Started again at need.
    told again;
    ASSERT_TRUE(submit(p, again));
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(again.codes, std::vector<unsigned>{200});
    scrapestop(p);
    EXPECT_TRUE(scrapeended(p, 1s));
  }
}

TEST(Pool, AStopAnswersWhatIsHeldOnce) {
  // p outlives the worker held in its scrape, which touches it as it
  // ends; the stop does not wait for it.
  scrapepool p;
  gate g;
  p.scrape = [&] { return g.pass(); };
  told held, queued, late;
  p.most = 3;
  ASSERT_TRUE(submit(p, held));
  ASSERT_TRUE(g.waitfor(1));
  bool alone = true;
  ASSERT_TRUE(scrapeadmit(p, alone));  // admitted before the stop, handed over after it
  EXPECT_FALSE(alone);
  late.job = std::make_shared<scrapejob>();
  late.job->resume = told::note;
  late.job->arg = &late;
  auto start = std::chrono::steady_clock::now();
  scrapestop(p);
  EXPECT_FALSE(scrapeended(p, 50ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(held.wait());
  EXPECT_EQ(held.codes, std::vector<unsigned>{503});
  scrapehandover(p, late.job);
  ASSERT_TRUE(late.wait());
  EXPECT_EQ(late.codes, std::vector<unsigned>{503});
  EXPECT_FALSE(submit(p, queued));
  g.letgo();
  EXPECT_TRUE(workersare(p, 0));
  EXPECT_EQ(held.codes.size(), 1u);
}

/// What a waiting request's connection was told, in order.
struct connection {
  std::mutex lock;
  std::vector<std::string> told;
  static void suspend(void* arg) { static_cast<connection*>(arg)->note("suspend"); }
  static void resume(void* arg) { static_cast<connection*>(arg)->note("resume"); }
  void note(const char* what) {
    std::lock_guard<std::mutex> hold(lock);
    told.emplace_back(what);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return told;
  }
};

TEST(Pool, AScrapeAloneIsWaitedForAMoment) {
  // Answered within the wait, its connection is never suspended; held,
  // it is suspended before it is resumed, once.
  scrapepool p;
  gate g;
  p.scrape = [&] { return g.pass(); };
  for (bool held : {true, false}) {
    auto job = std::make_shared<scrapejob>();
    connection c;
    bool alone = false;
    ASSERT_TRUE(scrapeadmit(p, alone));
    EXPECT_TRUE(alone);
    scrapehandover(p, job);
    EXPECT_EQ(scrapeawait(*job, held ? 20ms : 10s, connection::suspend, connection::resume, &c),
              !held);
    if (held) {
      EXPECT_EQ(c.seen(), std::vector<std::string>{"suspend"});
      g.letgo();
      ASSERT_TRUE(workersare(p, 1));
      for (int i = 0; i < 1000 && c.seen().size() < 2; i++)
        std::this_thread::sleep_for(1ms);
      EXPECT_EQ(c.seen(), (std::vector<std::string>{"suspend", "resume"}));
    } else {
      EXPECT_TRUE(c.seen().empty());
    }
    std::lock_guard<std::mutex> hold(job->lock);
    EXPECT_EQ(job->code, 200u);
  }
  scrapestop(p);
  EXPECT_TRUE(scrapeended(p, 1s));
}

TEST(Pool, AScrapeThatThrowsAnswers500) {
  scrapepool p;
  p.scrape = []() -> std::vector<prometheus::MetricFamily> { throw std::bad_alloc(); };
  told t;
  ASSERT_TRUE(submit(p, t));
  ASSERT_TRUE(t.wait());
  EXPECT_EQ(t.codes, std::vector<unsigned>{500});
  scrapestop(p);
  EXPECT_TRUE(scrapeended(p, 1s));
}

}  // namespace
}  // namespace web
