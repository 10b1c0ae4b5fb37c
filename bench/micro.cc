// Micro-benchmarks: the expander on the entry template, and one entry.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "listing/entry.h"
#include "table/online.h"
#include "text/clock.h"
#include "text/fmt.h"

namespace {

void BM_fmtparse_entry(benchmark::State& state) {
  for (auto _ : state) {
    fmt_text t = makefmt(entrytemplate);
    fmtparse(t, '@', "CWD", "/incoming/music");
    fmtparse(t, '@', "USER", "alice");
    fmtparse(t, '@', "TAGLINE", "just passing by");
    fmtparse(t, '@', "ACTION", "Put: some-file.zip (1048576 @ 256.0K)");
    fmtparse(t, '@', "ONLINE", "1h 2m");
    fmtparse(t, '@', "FLAG", " ");
    fmtparse(t, '@', "GROUP", "users");
    std::string out = fmtjoin(t);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fmtparse_entry);

/// Composes one upload entry; the group lookup is included.
void BM_makeentry(benchmark::State& state) {
  static online_entry slot{};
  std::strcpy(slot.user, "alice");
  std::strcpy(slot.tagline, "just passing by");
  std::strcpy(slot.command, "STOR some-file.zip\r\n");
  std::strcpy(slot.cwd, "/site/incoming/music");
  const timeval now{1'800'000'000, 0};
  slot.gid = static_cast<uint32_t>(state.range(0));
  slot.login_time = now.tv_sec - 3723;
  slot.activity_sec = now.tv_sec - 4;
  slot.xfer_bytes = 1048576;
  slot.pid = 4242;
  online = &slot;
  fixedclock = &now;
  std::string buf;
  for (auto _ : state) {
    makeentry(0, 1, nullptr, buf);
    benchmark::DoNotOptimize(buf);
  }
  online = nullptr;
  fixedclock = nullptr;
}
BENCHMARK(BM_makeentry)->Arg(0)->Arg(4000000);

}  // namespace

BENCHMARK_MAIN();
