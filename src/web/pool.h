// The scrape pool: workers of their own for the scrapes, so that a
// reading held in a file (a list on a network filesystem that is gone)
// holds up no other answer. At most as many workers as scrapes may run at
// once, and each ends once idle for a while.
#pragma once

#include <prometheus/metric_family.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exposition/exposition.h"

namespace web {

/// Returns what a scrape serves: the metric families of a reading made
/// now. Called on a scrape worker, several at once; what it throws is
/// answered 500.
using scrapefn = std::function<std::vector<prometheus::MetricFamily>()>;

/// A scrape: what its request asked for, and its answer once made. Shared
/// by the pool and the request, either of which may end first.
struct scrapejob {
  std::string accept, encoding;  // the request's headers
  bool hasaccept = false, hasencoding = false;
  /// Told once, when the job is answered (by a worker, or by the stop),
  /// with arg; under lock, so that a stop that answered it first leaves
  /// the worker nothing to tell.
  void (*resume)(void* arg) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> answered{false};  // done, for a wait that looks without the lock
  std::mutex lock;                    // guards what follows
  bool done = false;                  // answered
  unsigned code = 0;                  // 200 with e, 500 when the scrape failed, 503 when stopped
  exposition::exposition e{"", exposition::texttype, false};
};

/// The workers and the scrapes they serve. Everything the pool counts is
/// under one lock: a scrape counts from its admission until the worker
/// that served it waits for the next one, so that the workers never
/// outnumber the scrapes the bound lets in.
struct scrapepool {
  unsigned most = 40;                        // scrapes at once at most, 0 for no bound
  std::chrono::milliseconds idlefor{30000};  // a worker idle this long ends
  scrapefn scrape;

  std::mutex lock;  // guards what follows
  std::condition_variable work, ended;
  std::vector<std::shared_ptr<scrapejob>> queue;  // handed over, not yet taken, oldest first
  std::vector<std::shared_ptr<scrapejob>> held;   // handed over, not yet answered
  unsigned admitted = 0;  // admitted, not yet handed over: room is kept for them
  unsigned busy = 0;      // admitted, until their worker is idle again
  unsigned idle = 0;      // workers waiting for a job, or starting
  unsigned running = 0;   // workers alive
  bool stopping = false;
};

/// Admits a scrape, before its request is suspended: keeps room for its
/// job in p's queues and starts a worker when none is idle for it. False
/// when the bound is reached, the pool stops, or no worker can be
/// started; the scrape is then answered 503. Throws std::bad_alloc when
/// the room cannot be made, and nothing is admitted then. alone is set
/// when no other scrape is in flight: none is held in a reading.
bool scrapeadmit(scrapepool& p, bool& alone);

/// Hands an admitted job to p, which answers it from then on, whatever
/// happens: nothing here can fail. A pool stopped since the admission
/// answers it 503 at once.
void scrapehandover(scrapepool& p, std::shared_ptr<scrapejob> job) noexcept;

/// Waits up to spin on the calling thread for job, handed over with no
/// resume, to be answered: true when it is. Else gives it resume with
/// arg, to be told once it is answered, and calls suspend(arg) first, under
/// the job's lock, so that the resumption cannot come before the
/// suspension; false then.
bool scrapeawait(scrapejob& job,
                 std::chrono::microseconds spin,
                 void (*suspend)(void* arg),
                 void (*resume)(void* arg),
                 void* arg) noexcept;

/// Answers job with code, and e when it is 200, unless it is answered
/// already; tells its resume then.
void scrapeanswer(scrapejob& job, unsigned code, exposition::exposition&& e) noexcept;

/// Makes job's answer on the calling thread: the scrape, negotiated and
/// compressed, or 500 when it throws.
void scrapeserve(const scrapefn& scrape, scrapejob& job) noexcept;

/// Returns how many workers p has.
unsigned scrapeworkers(scrapepool& p);

/// Stops p: every job handed over and not yet answered is answered 503,
/// and the workers are told to end.
void scrapestop(scrapepool& p) noexcept;

/// Waits up to wait for p's workers to end, once stopped; false when one
/// is still held in a scrape (p must then not be destroyed: the worker
/// ends when its reading returns, and touches p then).
bool scrapeended(scrapepool& p, std::chrono::milliseconds wait);

}  // namespace web
