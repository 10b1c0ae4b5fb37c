#include "prometheus-whoson-exporter/counters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace exporter {

namespace {

constexpr int32_t t1 = 1'800'000'000, t2 = t1 + 60;

slotsample freeslot() {
  return {0, 0, 0, 0, listing::doing::idle, 0};
}
slotsample idle(int32_t pid, int32_t login) {
  return {pid, login, t1, 0, listing::doing::idle, 0};
}
slotsample up(int32_t pid, int32_t login, int32_t start, uint32_t bytes) {
  return {pid, login, start, 0, listing::doing::upload, bytes};
}
slotsample down(int32_t pid, int32_t login, int32_t start, uint32_t bytes) {
  return {pid, login, start, 0, listing::doing::download, bytes};
}

/// The counts wanted after a sample: logins, uploads, downloads, upload
/// bytes, download bytes.
struct want {
  uint64_t logins, ups, downs, upbytes, downbytes;
};

/// A sample and what the counts are after it.
struct step {
  std::vector<slotsample> sample;
  want after;
};

constexpr uint64_t wrap = uint64_t{1} << 32;

TEST(Counters, Samples) {
  constexpr uint64_t top = UINT64_MAX;
  const struct {
    const char* name;
    std::vector<step> steps;
    counts from = {};  // the counts before the first sample
  } cases[] = {
      {"the first sample counts what is there, a transfer's bytes from 0",
       {{{idle(10, 100), up(11, 100, t1, 4096), freeslot(), down(12, 90, t1, 700)},
         {3, 1, 1, 4096, 700}},
        {{idle(10, 100), up(11, 100, t1, 4096), freeslot(), down(12, 90, t1, 700)},
         {3, 1, 1, 4096, 700}}}},
      {"a running transfer adds its growth; a new start is a new transfer",
       {{{down(10, 100, t1, 1000)}, {1, 0, 1, 0, 1000}},
        {{down(10, 100, t1, 5000)}, {1, 0, 1, 0, 5000}},
        {{down(10, 100, t2, 300)}, {1, 0, 2, 0, 5300}},
        {{up(10, 100, t2 + 1, 50)}, {1, 1, 2, 50, 5300}}}},
      {"a transfer that ends and a later one",
       {{{down(10, 100, t1, 100)}, {1, 0, 1, 0, 100}},
        {{idle(10, 100)}, {1, 0, 1, 0, 100}},
        {{down(10, 100, t2, 50)}, {1, 0, 2, 0, 150}}}},
      {"a session that leaves and another in its slot",
       {{{idle(10, 100)}, {1, 0, 0, 0, 0}},
        {{freeslot()}, {1, 0, 0, 0, 0}},
        {{idle(11, 200)}, {2, 0, 0, 0, 0}},
        {{idle(12, 300)}, {3, 0, 0, 0, 0}}}},
      {"a pid written whose login time is not yet counts once",
       {{{idle(10, 100)}, {1, 0, 0, 0, 0}},
        {{freeslot()}, {1, 0, 0, 0, 0}},
        {{idle(11, 100)}, {2, 0, 0, 0, 0}},
        {{idle(11, 200)}, {2, 0, 0, 0, 0}},
        {{idle(11, 200)}, {2, 0, 0, 0, 0}}}},
      {"so at the first sample too, a transfer under it going on",
       {{{down(11, 100, t1, 10)}, {1, 0, 1, 0, 10}}, {{down(11, 200, t1, 30)}, {1, 0, 1, 0, 30}}}},
      {"a new login time under a pid seen whole is a new session",
       {{{idle(10, 100)}, {1, 0, 0, 0, 0}},
        {{idle(10, 100)}, {1, 0, 0, 0, 0}},
        {{idle(10, 200)}, {2, 0, 0, 0, 0}}}},
      {"the count wraps: its growth is taken modulo 2^32",
       {{{up(10, 100, t1, 4'294'967'000)}, {1, 1, 0, 4'294'967'000, 0}},
        {{up(10, 100, t1, 1000)}, {1, 1, 0, 4'294'967'000, 0}},
        {{up(10, 100, t1, 2000)}, {1, 1, 0, wrap + 2000, 0}},
        {{up(10, 100, t1, 2500)}, {1, 1, 0, wrap + 2500, 0}}}},
      {"it wraps to 0, which reads as no transfer, and goes on",
       {{{down(10, 100, t1, 4'294'967'290)}, {1, 0, 1, 0, 4'294'967'290}},
        {{idle(10, 100)}, {1, 0, 1, 0, 4'294'967'290}},
        {{down(10, 100, t1, 20)}, {1, 0, 1, 0, 4'294'967'290}},
        {{down(10, 100, t1, 30)}, {1, 0, 1, 0, wrap + 30}}}},
      {"a new command's count written before its start",
       {{{down(10, 100, t1, 5000)}, {1, 0, 1, 0, 5000}},
        {{down(10, 100, t1, 10)}, {1, 0, 1, 0, 5000}},
        {{down(10, 100, t2, 20)}, {1, 0, 2, 0, 5020}}}},
      {"and its direction",
       {{{down(10, 100, t1, 5000)}, {1, 0, 1, 0, 5000}},
        {{up(10, 100, t1, 10)}, {1, 0, 1, 0, 5000}},
        {{up(10, 100, t2, 30)}, {1, 1, 1, 30, 5000}}}},
      {"a direction that stays another under the same start is a transfer",
       {{{down(10, 100, t1, 5000)}, {1, 0, 1, 0, 5000}},
        {{up(10, 100, t1, 10)}, {1, 0, 1, 0, 5000}},
        {{up(10, 100, t1, 30)}, {1, 1, 1, 30, 5000}}}},
      {"a transfer's start in a new session is a new transfer",
       {{{down(10, 100, t1, 5000)}, {1, 0, 1, 0, 5000}},
        {{down(11, 200, t1, 5000)}, {2, 0, 2, 0, 10000}}}},
      {"the table gone (or of no slots) and back with the same sessions, then larger",
       {{{idle(10, 100), down(11, 100, t1, 500)}, {2, 0, 1, 0, 500}},
        {{}, {2, 0, 1, 0, 500}},
        {{idle(10, 100), down(11, 100, t1, 800)}, {2, 0, 1, 0, 800}},
        {{idle(10, 100), down(11, 100, t1, 900), idle(20, 300)}, {3, 0, 1, 0, 900}}}},
      {"back smaller: the slots beyond keep what they held",
       {{{idle(10, 100), down(11, 100, t1, 500)}, {2, 0, 1, 0, 500}},
        {{idle(10, 100)}, {2, 0, 1, 0, 500}},
        {{idle(10, 100), down(11, 100, t1, 800)}, {2, 0, 1, 0, 800}}}},
      {"back with other sessions",
       {{{idle(10, 100), down(11, 100, t1, 500)}, {2, 0, 1, 0, 500}},
        {{idle(30, 400), down(31, 400, t2, 70)}, {4, 0, 2, 0, 570}}}},
      {"each sum stops at its largest value, never wraps",
       {{{up(10, 100, t1, 4'294'967'295), down(11, 100, t1, 10)}, {top, top, top, top, top}},
        {{up(10, 100, t1, 4'294'967'295), down(11, 100, t1, 4'294'967'295)},
         {top, top, top, top, top}},
        {{up(12, 200, t2, 1)}, {top, top, top, top, top}}},
       {top - 1, {top, top - 1}, {top - 100, top - 4}}},
  };
  for (const auto& c : cases) {
    counting k;
    k.total = c.from;
    int n = 0;
    for (const step& s : c.steps) {
      countsample(k, s.sample);
      const counts& t = k.total;
      want got{t.logins, t.transfers[0], t.transfers[1], t.bytes[0], t.bytes[1]};
      EXPECT_EQ(got.logins, s.after.logins) << c.name << ", sample " << n;
      EXPECT_EQ(got.ups, s.after.ups) << c.name << ", sample " << n;
      EXPECT_EQ(got.downs, s.after.downs) << c.name << ", sample " << n;
      EXPECT_EQ(got.upbytes, s.after.upbytes) << c.name << ", sample " << n;
      EXPECT_EQ(got.downbytes, s.after.downbytes) << c.name << ", sample " << n;
      n++;
    }
  }
}

}  // namespace

}  // namespace exporter
