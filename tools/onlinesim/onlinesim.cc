// onlinesim: a stand-in host server that creates and fills the online table.
#include <getopt.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "text/number.h"
#include "text/util.h"
#include "tools/onlinesim/server.h"
#include "tools/onlinesim/tablefile.h"

namespace {
const char usage[] = "Usage: onlinesim [-m MODE] [-k KEY] [-d | -c] TABLE [-- COMMAND [ARG...]]\n";

/// Prints the help text.
void help() {
  std::fputs(usage, stdout);
  std::fputs(
      "Creates the online table from the description in TABLE, fills it, and\n"
      "runs COMMAND as the server process of a slot whose pid is \"caller\"; then\n"
      "removes the table and exits with COMMAND's status. Without a command it\n"
      "holds the table until SIGINT, SIGTERM or SIGHUP.\n\n"
      "  -m MODE     the table's permissions, in octal; 0644\n"
      "  -k KEY      the table's key, hex (0x...) or decimal; 0xDEAD\n"
      "  -d          detach before COMMAND runs, so that it is the last holder\n"
      "  -c          rewrite every slot with random bytes while COMMAND runs\n"
      "  -h, --help  show this help and exit\n",
      stdout);
}

volatile sig_atomic_t stop = 0;  // the signal that asked it to stop, or 0

/// Notes a request to stop.
void onsignal(int sig) {
  stop = sig;
}

/// Prints an error and exits with status 2.
[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "onlinesim: %s\n", msg.c_str());
  std::exit(2);
}

/// Returns key as "0x" and lower-case hex digits.
std::string hexkey(key_t key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(key));
  return buf;
}

/// Fills n bytes at p with random bytes, NUL-ended at a random place or not.
void randomtext(char* p, size_t n, std::mt19937& rng) {
  size_t len = rng() % (n + 1);
  for (size_t i = 0; i < len; i++)
    p[i] = static_cast<char>(rng() % 4 ? 32 + rng() % 95 : rng() % 256);
  if (len < n)
    p[len] = '\0';
}

/// Rewrites slot e with random contents, some of them likely commands.
void churnslot(online_entry* e, std::mt19937& rng, int64_t now) {
  static const char* verbs[] = {"STOR ", "RETR ", "APPE ", "SITE who", "NOOP"};
  randomtext(e->tagline, sizeof e->tagline, rng);
  randomtext(e->user, sizeof e->user, rng);
  randomtext(e->command, sizeof e->command, rng);
  if (rng() % 2) {
    const char* v = verbs[rng() % 5];
    std::memcpy(e->command, v, std::strlen(v));
  }
  randomtext(e->cwd, sizeof e->cwd, rng);
  e->gid = rng() % 3 ? rng() % 200 : rng();
  e->login_time = rng() % 4 ? static_cast<int32_t>(now - rng() % 200000) : rng();
  e->activity_sec = rng() % 4 ? static_cast<int32_t>(now - rng() % 20 + 2) : rng();
  e->activity_usec = rng() % 4 ? rng() % 1000000 : rng();
  e->xfer_bytes = rng() % 2 ? rng() : 0;
  e->pid = rng() % 2 ? static_cast<int32_t>(rng() % 100000 + 1) : 0;
}

/// Runs argv as a child; returns its exit status, churning the table if
/// seg is given.
int runchild(char** argv, online_entry* seg, size_t nslots) {
  pid_t child = fork();
  if (child == -1)
    return 127;
  if (child == 0) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    execvp(argv[0], argv);
    std::fprintf(stderr, "onlinesim: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  std::mt19937 rng(child);
  int st = 0;
  for (bool passed = false;;) {
    if (stop && !passed) {
      kill(child, stop);  // the command ends first, then the table goes
      passed = true;
    }
    pid_t r = waitpid(child, &st, seg ? WNOHANG : 0);
    if (r == child)
      break;
    if (r == -1 && errno != EINTR)
      return 127;
    for (size_t i = 0; seg && i < nslots; i++)
      churnslot(&seg[i], rng, std::time(nullptr));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

int main(int argc, char** argv) {
  bool detach = false, churn = false;
  int mode = 0644, opt;
  key_t key = onlinekey;
  static const option longopts[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  argv[0] = const_cast<char*>("onlinesim");  // getopt's messages name it so
  while ((opt = getopt_long(argc, argv, "+dcm:k:h", longopts, nullptr)) != -1) {
    if (opt == 'h') {
      help();
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (opt == 'd')
      detach = true;
    else if (opt == 'c')
      churn = true;
    else if (opt == 'k') {
      if (!parsekey(optarg, key))
        die(std::string("bad key \"") + optarg + "\"");
    } else if (opt == 'm') {
      int64_t m;
      if (!parseint(optarg, 0, 0777, m, 8))
        die(std::string("bad mode \"") + optarg + "\"");
      mode = static_cast<int>(m);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (optind >= argc || (optind + 1 < argc && std::strcmp(argv[optind + 1], "--") != 0)) {
    std::fputs(usage, stderr);
    return 2;
  }
  const char* path = argv[optind];
  char** cmd = optind + 2 < argc ? argv + optind + 2 : nullptr;
  if ((detach || churn) && !cmd)
    die("-d and -c need a command");
  if (detach && churn)
    die("-d and -c exclude each other");

  std::string text, err;
  simtable t;
  if (int e = readfile(path, text); e != 0)
    die(std::string("cannot read ") + path + ": " + std::strerror(e));
  if (!parsetable(text, t, err))
    die(std::string(path) + ":" + err);

  struct sigaction sa {};
  sa.sa_handler = onsignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  uint64_t size = segsize(t);
  int id = createtable(size, mode, key);
  if (id == -1 && errno == EEXIST)
    die("an online table already exists under key " + hexkey(key) + "; not touching it");
  if (id == -1)
    die("cannot create the online table: " + std::string(std::strerror(errno)));
  online_entry* seg = attachrw(id);
  if (!seg) {
    droptable(id);
    die("cannot attach the online table: " + std::string(std::strerror(errno)));
  }
  timeval now;
  gettimeofday(&now, nullptr);
  filltable(seg, t, now, getpid());

  int status = 0;
  if (cmd) {
    if (detach) {
      detachrw(seg);
      seg = nullptr;
    }
    status = runchild(cmd, churn ? seg : nullptr, size / sizeof(online_entry));
  } else {
    sigset_t block, none;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    sigemptyset(&none);
    while (!stop)
      sigsuspend(&none);
  }
  if (seg)
    detachrw(seg);
  droptable(id);
  if (cmd && stop) {  // asked to stop: it ends as the signal would end it
    std::signal(stop, SIG_DFL);
    raise(stop);
  }
  return status;
}
