// The scrape pool.
#include "web/pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace web {
namespace {

/// A worker: serves p's jobs until p stops, or until it has waited
/// idlefor with no job that it is kept for. Named, as the server names
/// its own, so that a held one shows in /proc. It was counted idle by
/// the one that started it.
void worker(scrapepool& p) {
  pthread_setname_np(pthread_self(), "scrape-worker");
  std::unique_lock<std::mutex> hold(p.lock);
  for (;;) {
    bool job = p.work.wait_for(hold, p.idlefor, [&] { return p.stopping || !p.queue.empty(); });
    if (p.stopping)
      break;
    // An idle worker is kept while an admitted job is yet to come to it.
    if (!job && p.idle > p.admitted)
      break;
    if (!job)
      continue;
    std::shared_ptr<scrapejob> j = std::move(p.queue.front());
    p.queue.erase(p.queue.begin());
    p.idle--;
    hold.unlock();
    auto start = std::chrono::steady_clock::now();
    scrapeserve(p.scrape, *j);
    p.last = (std::chrono::steady_clock::now() - start).count();
    hold.lock();
    std::erase(p.held, j);
    // Idle again: the scrape's count ends only now, so that a scrape let
    // in as it ends finds this worker, and starts none.
    p.busy--;
    p.idle++;
  }
  p.idle--;
  p.running--;
  // Under the lock: the stop may destroy p once it has seen this.
  p.ended.notify_all();
}
}  // namespace

bool scrapeadmit(scrapepool& p, std::chrono::microseconds spin, bool& alone) {
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.stopping || (p.most && p.busy >= p.most))
    return false;
  alone = p.busy == 0 && std::chrono::steady_clock::duration(p.last.load()) <= spin;
  size_t coming = p.queue.size() + p.admitted + 1;
  p.queue.reserve(coming);
  p.held.reserve(p.held.size() + p.admitted + 1);
  if (p.idle < coming) {
    try {
      std::thread(worker, std::ref(p)).detach();
    } catch (const std::system_error&) {
      return false;  // out of threads: this scrape is refused, not the next
    }
    p.idle++;
    p.running++;
  }
  p.admitted++;
  p.busy++;
  return true;
}

void scrapehandover(scrapepool& p, std::shared_ptr<scrapejob> job) noexcept {
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.admitted--;
    if (!p.stopping) {
      // Room was kept at the admission: neither allocates.
      p.queue.push_back(job);
      p.held.push_back(std::move(job));
      p.work.notify_one();
      return;
    }
    p.busy--;
  }
  scrapeanswer(*job, 503, {"", exposition::texttype, false});
}

bool scrapeawait(scrapejob& job,
                 std::chrono::microseconds spin,
                 void (*suspend)(void*),
                 void (*resume)(void*),
                 void* arg) noexcept {
  // Spun, not slept: a thread that sleeps is woken cold, and the wake-up
  // is what this saves. Each turn yields: the worker is often woken on
  // this thread's processor, where a spin of pause instructions kept it
  // waiting to the spin's end (under 1,000 idle clients, a cold scrape
  // took a median 0.826 ms so, and 0.475 yielding; under 200 slow ones
  // 0.548 and 0.387; side by side in one run).
  auto end = std::chrono::steady_clock::now() + spin;
  while (!job.answered.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < end)
    sched_yield();
  std::lock_guard<std::mutex> hold(job.lock);
  if (job.done)
    return true;
  job.resume = resume;
  job.arg = arg;
  suspend(arg);
  return false;
}

void scrapeanswer(scrapejob& job, unsigned code, exposition::exposition&& e) noexcept {
  std::lock_guard<std::mutex> hold(job.lock);
  if (job.done)
    return;
  job.code = code;
  job.e = std::move(e);
  job.done = true;
  job.answered.store(true, std::memory_order_release);
  if (job.resume)
    job.resume(job.arg);
}

void scrapeserve(const scrapefn& scrape, scrapejob& job) noexcept {
  try {
    exposition::exposition e =
        exposition::expose(job.hasaccept ? job.accept.c_str() : nullptr,
                           job.hasencoding ? job.encoding.c_str() : nullptr, scrape());
    scrapeanswer(job, 200, std::move(e));
  } catch (...) {
    // Out of memory in a reading, say: this answer fails, not the exporter.
    scrapeanswer(job, 500, {"", exposition::texttype, false});
  }
}

unsigned scrapeworkers(scrapepool& p) {
  std::lock_guard<std::mutex> hold(p.lock);
  return p.running;
}

void scrapestop(scrapepool& p) noexcept {
  std::vector<std::shared_ptr<scrapejob>> held;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.stopping = true;
    held.swap(p.held);
  }
  p.work.notify_all();
  for (auto& job : held)
    scrapeanswer(*job, 503, {"", exposition::texttype, false});
}

bool scrapeended(scrapepool& p, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(p.lock);
  return p.ended.wait_for(hold, wait, [&] { return p.running == 0; });
}

}  // namespace web
