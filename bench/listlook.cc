// Times a reading's look at the hidden list through a keep, as the
// exporter's scrapes and whoson-top's refreshes make one, under a key with
// no table: with no list at the path, a list of 10 lines and one of 10 MB
// in 2.5 M lines, each unchanged, and the 10 MB list changed (rewritten
// by rename, other bytes), its first reading. Prints the medians, and what
// the lists add over no list.
//
//     listlook DIR
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reading/reading.h"

namespace {
/// Writes bytes to path by rename, as an editor that saves atomically.
void writelist(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".new";
  FILE* f = std::fopen(tmp.c_str(), "w");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::rename(tmp.c_str(), path.c_str());
}

/// Returns 2.5 M lines of three random bytes, no LF, CR or '#' among them.
std::string biglist(unsigned seed) {
  std::mt19937 rnd(seed);
  std::string alphabet;
  for (int b = 1; b < 256; b++)
    if (b != '\n' && b != '\r' && b != '#')
      alphabet += static_cast<char>(b);
  std::string out;
  out.reserve(10'000'000);
  for (int i = 0; i < 2'500'000; i++) {
    for (int j = 0; j < 3; j++)
      out += alphabet[rnd() % alphabet.size()];
    out += '\n';
  }
  return out;
}

/// Returns the seconds that one reading through k takes.
double onereading(reading::keptreading& k) {
  auto t0 = std::chrono::steady_clock::now();
  reading::reading r(k);
  if (r.fault.err)
    std::fprintf(stderr, "listlook: %s\n", reading::downreason(r).c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// Returns the median of n readings through k, in seconds.
double median(reading::keptreading& k, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; i++)
    t.push_back(onereading(k));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

/// Returns the resident memory of this process in MiB.
double rssmib() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long size = 0, rss = 0;
  if (f && std::fscanf(f, "%lu %lu", &size, &rss) != 2)
    rss = 0;
  if (f)
    std::fclose(f);
  return static_cast<double>(rss) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: listlook DIR\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  const key_t key = 0x5eed;  // no table: the figures are the list's
  std::string ten;
  for (int i = 0; i < 10; i++)
    ten += "/site/private" + std::to_string(i) + "/\n";
  writelist(dir + "/ten", ten);
  writelist(dir + "/big", biglist(1));
  reading::keptreading none(key, dir + "/none", false), small(key, dir + "/ten", false),
      big(key, dir + "/big", false);
  for (reading::keptreading* k : {&none, &small, &big})
    onereading(*k);  // the first, one-shot reading
  double tnone = median(none, 20000), tten = median(small, 20000), tbig = median(big, 50);
  std::printf(
      "a reading's look at the list, median: no list %.1f us, 10 lines %.1f us (+%.1f), "
      "10 MB unchanged %.2f ms (+%.2f)\n",
      tnone * 1e6, tten * 1e6, (tten - tnone) * 1e6, tbig * 1e3, (tbig - tnone) * 1e3);
  double start = rssmib(), peak = 0;
  std::vector<double> changed;
  for (unsigned i = 2; i < 7; i++) {
    writelist(dir + "/big", biglist(i));
    changed.push_back(onereading(big));
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    peak = std::max(peak, u.ru_maxrss / 1024.0);
  }
  std::sort(changed.begin(), changed.end());
  std::printf(
      "10 MB changed, its first reading: median %.0f ms, most %.0f ms (5 changes); "
      "RSS %.1f MiB before, %.1f after, peak %.1f\n",
      changed[2] * 1e3, changed.back() * 1e3, start, rssmib(), peak);
  for (const char* f : {"/ten", "/big"})
    unlink((dir + f).c_str());
  return 0;
}
