// The sampler's thread and its reading of the table.
#include "prometheus-whoson-exporter/sampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "reading/metrics.h"
#include "text/clock.h"
#include "web/stopthread.h"

namespace exporter {

namespace {
using prometheus::MetricFamily;
using prometheus::MetricType;

/// Reads slot e once into a sample; the pid read again after the other
/// fields says they are that login's, as the server clears a slot's pid
/// first at logout. A slot changing all three times is taken as read.
/// A reading for people drops such a slot (readsession); the sampler may
/// not, for a slot it took as free would end its session there and count
/// its login again at the next sample.
slotsample readslot(const table::online_entry& e, int64_t now) {
  slotsample s{};
  s.action = listing::doing::idle;
  for (int tries = 0; tries < 3; tries++) {
    s.pid = table::load(e.pid);
    if (s.pid == 0)
      return s;
    std::atomic_thread_fence(std::memory_order_acquire);
    s.login = table::load(e.login_time);
    s.cmdsec = table::load(e.activity_sec);
    s.cmdusec = table::load(e.activity_usec);
    s.bytes = table::load(e.xfer_bytes);
    table::fieldval<sizeof e.command> cmd = table::fieldtext(e.command);
    s.action = listing::slotdoing({cmd.view(), s.bytes, s.cmdsec, s.cmdusec}, now);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (table::load(e.pid) == s.pid)
      break;
  }
  return s;
}

/// Samples the table k keeps into c when it is there, and publishes the
/// counts in s. A sample that fails (memory that runs out, say) is lost,
/// and the counts stand.
void sampleonce(sampler& s, reading::keptreading& k, counting& c, std::vector<slotsample>& sample) {
  try {
    table::onlinetable t;
    reading::keptattach(k, t);
    if (t.state != table::tablestate::attached)
      return;
    readsample(t.entries, t.slots, text::nowsec(), sample);
    countsample(c, sample);  // unchanged when it cannot make room
  } catch (...) {
    return;
  }
  std::lock_guard<std::mutex> hold(s.countlock);
  s.published = c.total;
}

/// Samples every interval milliseconds, on the deadlines from the first,
/// until stopped.
void run(sampler& s, reading::keptreading& k, int64_t interval, counting c) {
  std::vector<slotsample> sample;
  // At most some 34 years a wait: a steady clock's deadline beyond it
  // could overflow.
  auto step = std::chrono::milliseconds(std::min<int64_t>(interval, int64_t{1} << 40));
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(s.waitlock);
  for (;;) {
    next += step;
    if (next < std::chrono::steady_clock::now())
      next = std::chrono::steady_clock::now() + step;  // behind: no burst to catch up
    if (s.wake.wait_until(hold, next, [&s] { return s.stopping; }))
      return;
    hold.unlock();
    sampleonce(s, k, c, sample);
    hold.lock();
  }
}

/// Returns a counter family with one sample per direction of values.
MetricFamily bydirection(const char* name, const char* help, const uint64_t (&values)[2]) {
  std::vector<exposition::sample> by;
  for (listing::doing d : {listing::doing::upload, listing::doing::download})
    by.push_back({listing::doingname(d), static_cast<double>(values[dirof(d)])});
  return exposition::family(name, help, MetricType::Counter, "direction", by);
}
}  // namespace

void readsample(const table::online_entry* entries,
                int slots,
                int64_t now,
                std::vector<slotsample>& out) {
  out.resize(static_cast<size_t>(slots));
  for (int i = 0; i < slots; i++)
    out[i] = readslot(entries[i], now);
}

sampler::~sampler() {
  samplerstop(*this);
}

void samplerstart(sampler& s, reading::keptreading& k, int64_t interval) {
  counting c;
  std::vector<slotsample> sample;
  sampleonce(s, k, c, sample);  // before the first scrape: it counts what is there
  s.stopping = false;
  s.worker = std::thread(run, std::ref(s), std::ref(k), interval, std::move(c));
}

void samplerstop(sampler& s) {
  web::stopthread(s.worker, s.waitlock, s.wake, s.stopping);
}

std::vector<MetricFamily> counterfamilies(sampler& s) {
  counts t;
  {
    std::lock_guard<std::mutex> hold(s.countlock);
    t = s.published;
  }
  std::vector<MetricFamily> out;
  out.push_back(exposition::family(
      "whoson_logins_total", "Sessions seen to begin by the sampler of the table.",
      MetricType::Counter, nullptr, {{"", static_cast<double>(t.logins)}}));
  out.push_back(bydirection("whoson_transfers_total",
                            "Transfers seen to begin by the sampler of the table, by direction.",
                            t.transfers));
  out.push_back(bydirection("whoson_transferred_bytes_total",
                            "Bytes the transfers seen moved up to their last sample, by direction; "
                            "a lower bound.",
                            t.bytes));
  return out;
}

}  // namespace exporter
