// Micro-benchmarks: the expander on the entry template, and one entry.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "listing/entry.h"
#include "table/attach.h"
#include "text/clock.h"
#include "text/fmt.h"

namespace {

/// Fills the entry template's plan, as the report does for each entry.
void BM_fmtfill_entry(benchmark::State& state) {
  // The plan is parsed once, outside the timed loop, so the figure covers filling alone.
  const text::fmt_text plan = text::fmtplan(listing::entrytemplate, listing::entrynames);
  std::string_view values[listing::nentryfields];
  values[listing::cwdfield] = "/incoming/music";
  values[listing::userfield] = "alice";
  values[listing::taglinefield] = "just passing by";
  values[listing::actionfield] = "Put: some-file.zip (1048576 @ 256.0K)";
  values[listing::onlinefield] = "1h 2m";
  values[listing::flagfield] = " ";
  values[listing::groupfield] = "users";
  std::string out;
  for (auto _ : state) {
    // clear() keeps the capacity, so later rounds reuse the buffer and don't time its growth.
    out.clear();
    text::fmtfill(plan, values, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmtfill_entry);

/// Composes one upload entry; the group lookup is included.
void BM_makeentry(benchmark::State& state) {
  // Static storage starts zeroed, so members not set below stay zero.
  static table::online_entry slot{};
  std::strcpy(slot.user, "alice");
  std::strcpy(slot.tagline, "just passing by");
  std::strcpy(slot.command, "STOR some-file.zip\r\n");
  std::strcpy(slot.cwd, "/site/incoming/music");
  const timeval now{1'800'000'000, 0};
  slot.gid = static_cast<uint32_t>(state.range(0));
  // 3723 s is 1 h 2 min 3 s.
  slot.login_time = now.tv_sec - 3723;
  slot.activity_sec = now.tv_sec - 4;
  slot.xfer_bytes = 1048576;
  slot.pid = 4242;
  // The table is this single slot, so 0 is the only valid index for makeentry. Caller pid 1
  // differs from the slot's 4242, so the entry isn't the caller's own.
  table::online = &slot;
  text::fixedclock = &now;
  std::string buf;
  for (auto _ : state) {
    listing::makeentry(0, 1, nullptr, buf);
    benchmark::DoNotOptimize(buf);
  }
  // The clock pointer refers to a local and must not outlive this call.
  table::online = nullptr;
  text::fixedclock = nullptr;
}
// Each argument becomes the slot's gid through state.range(0), giving the group lookup two
// separate timings.
BENCHMARK(BM_makeentry)->Arg(0)->Arg(4000000);

}  // namespace

BENCHMARK_MAIN();
