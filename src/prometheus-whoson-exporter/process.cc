// The process families and the count of answers.
#include "prometheus-whoson-exporter/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "reading/metrics.h"

namespace exporter {

namespace {
using prometheus::MetricFamily;
using prometheus::MetricType;

/// Returns a family of one sample of value.
MetricFamily one(const char* name, const char* help, MetricType type, double value) {
  return exposition::family(name, help, type, nullptr, {{"", value}});
}

/// Reads file fd from its start into buf, NUL-ended; its length, or -1.
ssize_t readproc(int fd, char* buf, size_t size) {
  ssize_t n = fd == -1 ? -1 : pread(fd, buf, size - 1, 0);
  buf[n > 0 ? n : 0] = '\0';
  return n;
}

/// Returns the seconds of clock c.
double secondsof(clockid_t c) {
  timespec t;
  clock_gettime(c, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/// Reads the CPU ticks and virtual size of /proc/self/stat; false when
/// they cannot be read.
bool readstat(int fd, double& ticks, double& vsize, double& startticks) {
  char buf[1024];
  if (readproc(fd, buf, sizeof buf) <= 0)
    return false;
  // The name may hold anything: the fields that follow come after its ")".
  char* p = std::strrchr(buf, ')');
  unsigned long utime, stime, vsz;
  unsigned long long start;
  if (!p || std::sscanf(p + 2,
                        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d "
                        "%*d %llu %lu",
                        &utime, &stime, &start, &vsz) != 4)
    return false;
  ticks = utime + stime;
  startticks = start;
  vsize = vsz;
  return true;
}

/// Returns the resident bytes of /proc/self/statm, or -1.
double residentbytes(int fd) {
  char buf[256];
  unsigned long size, rss;
  bool ok = readproc(fd, buf, sizeof buf) > 0 && std::sscanf(buf, "%lu %lu", &size, &rss) == 2;
  return ok ? static_cast<double>(rss) * sysconf(_SC_PAGESIZE) : -1;
}

/// Returns the size of the descriptor table, FDSize of /proc/self/status:
/// every open descriptor lies below it. 0 when it cannot be read.
size_t fdtablesize(int fd) {
  char buf[1024];  // FDSize is among the first lines
  if (readproc(fd, buf, sizeof buf) <= 0)
    return 0;
  const char* p = std::strstr(buf, "\nFDSize:");
  size_t n = 0;
  return p && std::sscanf(p, "\nFDSize: %zu", &n) == 1 ? n : 0;
}

/// Returns the open descriptors, or -1. One poll() over the table finds
/// them, each closed one marked POLLNVAL. Listing /proc/self/fd, as the
/// client libraries do, made the median scrape under 1,000 idle clients
/// 1.3 to 1.5 ms; this makes it 0.9 to 1.1 (0.36 without counting at
/// all; scripts/bench loaded).
double openfds(int statusfd) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  size_t n = std::min<size_t>(fdtablesize(statusfd), lim.rlim_cur);
  if (n == 0)
    return -1;
  std::vector<pollfd> fds(n);
  for (size_t i = 0; i < n; i++)
    fds[i] = {static_cast<int>(i), 0, 0};
  if (poll(fds.data(), n, 0) < 0)
    return -1;
  double open = 0;
  for (const pollfd& p : fds)
    open += !(p.revents & POLLNVAL);
  return open;
}
}  // namespace

procfiles::procfiles() {
  auto openproc = [](const char* path) { return open(path, O_RDONLY | O_CLOEXEC); };
  stat = openproc("/proc/self/stat");
  statm = openproc("/proc/self/statm");
  status = openproc("/proc/self/status");
  // From the kernel's start tick: the time since boot it started at, on
  // the boot clock, which counts as the kernel's ticks do.
  double ticks, vsize, startticks;
  double now = secondsof(CLOCK_REALTIME), boot = secondsof(CLOCK_BOOTTIME);
  started = readstat(stat, ticks, vsize, startticks)
                ? now - boot + startticks / sysconf(_SC_CLK_TCK)
                : now;
}

procfiles::~procfiles() {
  for (int fd : {stat, statm, status})
    if (fd != -1)
      close(fd);
}

std::vector<MetricFamily> processfamilies(const procfiles& p) {
  std::vector<MetricFamily> out;
  double ticks, vsize, startticks;
  if (readstat(p.stat, ticks, vsize, startticks)) {
    out.push_back(one("process_cpu_seconds_total",
                      "Total user and system CPU time spent in seconds.", MetricType::Counter,
                      ticks / sysconf(_SC_CLK_TCK)));
    out.push_back(one("process_virtual_memory_bytes", "Virtual memory size in bytes.",
                      MetricType::Gauge, vsize));
  }
  if (double rss = residentbytes(p.statm); rss >= 0)
    out.push_back(one("process_resident_memory_bytes", "Resident memory size in bytes.",
                      MetricType::Gauge, rss));
  if (double fds = openfds(p.status); fds >= 0)
    out.push_back(
        one("process_open_fds", "Number of open file descriptors.", MetricType::Gauge, fds));
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0)
    out.push_back(one("process_max_fds", "Maximum number of open file descriptors.",
                      MetricType::Gauge, static_cast<double>(lim.rlim_cur)));
  out.push_back(one("process_start_time_seconds",
                    "Start time of the process since unix epoch in seconds.", MetricType::Gauge,
                    p.started));
  return out;
}

void countanswer(answercounts& a, unsigned code) {
  std::lock_guard<std::mutex> hold(a.lock);
  a.bycode[code]++;
}

MetricFamily answerfamily(answercounts& a) {
  std::vector<exposition::sample> bycode;
  {
    std::lock_guard<std::mutex> hold(a.lock);
    for (auto [code, n] : a.bycode)
      bycode.push_back({std::to_string(code), n});
  }
  return exposition::family("promhttp_metric_handler_requests_total",
                            "Total number of requests answered, by HTTP status code.",
                            MetricType::Counter, "code", bycode);
}

}  // namespace exporter
