// Times two commands in turn (A B B A A B ...) and prints both median wall
// times, the median of the pairs' ratios A/B and both peak resident set
// sizes.
//   abrun RUNS -- COMMAND-A ... -- COMMAND-B ...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct sample {
  double secs;
  long rsskb;
};

/// Runs argv once with output to /dev/null; returns its time and peak RSS.
sample runonce(char** argv) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    execvp(argv[0], argv);
    _exit(127);
  }
  int st;
  rusage ru;
  wait4(pid, &st, 0, &ru);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(st) || (WEXITSTATUS(st) != 0)) {
    std::fprintf(stderr, "abrun: %s failed\n", argv[0]);
    std::exit(1);
  }
  return {secs, ru.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[2], "--") != 0) {
    std::fputs("usage: abrun RUNS -- COMMAND-A ... -- COMMAND-B ...\n", stderr);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  char** a = argv + 3;
  char** b = a;
  while (*b && std::strcmp(*b, "--") != 0)
    b++;
  if (!*b)
    return 2;
  *b++ = nullptr;
  std::vector<double> ta, tb, ratio;
  long rssa = 0, rssb = 0;
  runonce(a), runonce(b);  // warm the caches
  for (int i = 0; i < runs; i++) {
    // Alternate which goes first, so that neither gains from its place.
    sample sa, sb;
    if (i % 2) {
      sb = runonce(b);
      sa = runonce(a);
    } else {
      sa = runonce(a);
      sb = runonce(b);
    }
    ta.push_back(sa.secs);
    tb.push_back(sb.secs);
    ratio.push_back(sa.secs / sb.secs);
    rssa = std::max(rssa, sa.rsskb);
    rssb = std::max(rssb, sb.rsskb);
  }
  std::printf("%.6f %.6f %.4f %ld %ld\n", median(ta), median(tb), median(ratio), rssa, rssb);
  return 0;
}
