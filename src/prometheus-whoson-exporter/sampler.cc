// The sampler's thread and its reading of the table.
#include "prometheus-whoson-exporter/sampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "text/clock.h"
#include "web/stopthread.h"

namespace {
using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

std::mutex countlock;  // guards published: scrapes read it while the sampler writes
counts published;

std::mutex waitlock;  // guards stopping
std::condition_variable wake;
bool stopping = false;
std::thread worker;

/// Reads slot e once into a sample; the pid read again after the other
/// fields says they are that login's, as the server clears a slot's pid
/// first at logout. A slot changing all three times is taken as read.
slotsample readslot(const online_entry& e, int64_t now) {
  slotsample s{};
  s.action = doing::idle;
  for (int tries = 0; tries < 3; tries++) {
    s.pid = load(e.pid);
    if (s.pid == 0)
      return s;
    std::atomic_thread_fence(std::memory_order_acquire);
    s.login = load(e.login_time);
    s.cmdsec = load(e.activity_sec);
    s.cmdusec = load(e.activity_usec);
    s.bytes = load(e.xfer_bytes);
    fieldval<sizeof e.command> cmd = fieldtext(e.command);
    s.action = slotdoing({cmd.view(), s.bytes, s.cmdsec, s.cmdusec}, now);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (load(e.pid) == s.pid)
      break;
  }
  return s;
}

/// Samples the table under key into c when it is there, and publishes
/// the counts. A sample that fails (memory that runs out, say) is lost,
/// and the counts stand.
void sampleonce(key_t key, counting& c, std::vector<slotsample>& sample) {
  try {
    onlinetable t(key);
    if (t.state != tablestate::attached)
      return;
    readsample(t.entries, t.slots, nowsec(), sample);
    countsample(c, sample);  // unchanged when it cannot make room
  } catch (...) {
    return;
  }
  std::lock_guard<std::mutex> hold(countlock);
  published = c.total;
}

/// Samples every interval milliseconds, on the deadlines from the first,
/// until stopped.
void run(key_t key, int64_t interval, counting c) {
  std::vector<slotsample> sample;
  // At most some 34 years a wait: a steady clock's deadline beyond it
  // could overflow.
  auto step = std::chrono::milliseconds(std::min<int64_t>(interval, int64_t{1} << 40));
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(waitlock);
  for (;;) {
    next += step;
    if (next < std::chrono::steady_clock::now())
      next = std::chrono::steady_clock::now() + step;  // behind: no burst to catch up
    if (wake.wait_until(hold, next, [] { return stopping; }))
      return;
    hold.unlock();
    sampleonce(key, c, sample);
    hold.lock();
  }
}

/// Returns a counter family with one sample per direction of values.
MetricFamily bydirection(const char* name, const char* help, const uint64_t (&values)[2]) {
  MetricFamily f{name, help, MetricType::Counter, {}};
  for (doing d : {doing::upload, doing::download}) {
    ClientMetric m;
    m.label.push_back({"direction", doingname(d)});
    m.counter.value = static_cast<double>(values[dirof(d)]);
    f.metric.push_back(m);
  }
  return f;
}
}  // namespace

void readsample(const online_entry* entries, int slots, int64_t now, std::vector<slotsample>& out) {
  out.resize(static_cast<size_t>(slots));
  for (int i = 0; i < slots; i++)
    out[i] = readslot(entries[i], now);
}

void samplerstart(key_t key, int64_t interval) {
  counting c;
  std::vector<slotsample> sample;
  sampleonce(key, c, sample);  // before the first scrape: it counts what is there
  stopping = false;
  worker = std::thread(run, key, interval, std::move(c));
}

void samplerstop() {
  stopthread(worker, waitlock, wake, stopping);
}

std::vector<MetricFamily> counterfamilies() {
  counts t;
  {
    std::lock_guard<std::mutex> hold(countlock);
    t = published;
  }
  ClientMetric logins;
  logins.counter.value = static_cast<double>(t.logins);
  std::vector<MetricFamily> out;
  out.push_back({"whoson_logins_total",
                 "Sessions seen to begin by the sampler of the table.",
                 MetricType::Counter,
                 {logins}});
  out.push_back(bydirection("whoson_transfers_total",
                            "Transfers seen to begin by the sampler of the table, by direction.",
                            t.transfers));
  out.push_back(bydirection("whoson_transferred_bytes_total",
                            "Bytes the transfers seen moved up to their last sample, by direction; "
                            "a lower bound.",
                            t.bytes));
  return out;
}
