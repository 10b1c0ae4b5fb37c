// onlinesim: a stand-in host server that creates and fills the online table.
#include <fcntl.h>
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
#include <vector>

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
      "holds the table until SIGINT, SIGTERM or a hangup. A SIGHUP sent to it\n"
      "reads TABLE again, changes the slots in place and says how many changed.\n\n"
      "  -m MODE     the table's permissions, in octal; 0644\n"
      "  -k KEY      the table's key, hex (0x...) or decimal; 0xDEAD\n"
      "  -d          detach before COMMAND runs, so that it is the last holder\n"
      "  -c          rewrite every slot with random bytes while COMMAND runs\n"
      "  -h, --help  show this help and exit\n",
      stdout);
}

// Set by the signal handlers, which can reach nothing else, and acted on
// by the loop that waits for them.
volatile sig_atomic_t stop = 0;    // the signal that asked it to stop, or 0
volatile sig_atomic_t reread = 0;  // a SIGHUP asked for the table file again

/// Notes a request to stop.
void onstop(int sig) {
  stop = sig;
}

/// Notes a SIGHUP: one that a process sent asks for a re-read (serve
/// checks that the terminal is still there); the kernel's, when the
/// terminal hangs up (a tmux window closed, say), ends it as before.
void onhup(int sig, siginfo_t* si, void*) {
  if (si->si_code == SI_KERNEL)
    stop = sig;
  else
    reread = 1;
}

/// Does nothing: a child's end only has to wake sigsuspend.
void onchild(int) {}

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

/// Returns "has A, not B" for the segment's size and the one a file asks
/// for: in slots where both are whole slots, else in bytes.
std::string sizes(uint64_t has, uint64_t asked) {
  constexpr uint64_t slot = sizeof(table::online_entry);
  if (has % slot == 0 && asked % slot == 0)
    return "has " + std::to_string(has / slot) + " slots, not " + std::to_string(asked / slot);
  return "has " + std::to_string(has) + " bytes, not " + std::to_string(asked);
}

/// The table onlinesim holds and what a re-read needs to change it.
struct held {
  const char* path;                      // the table file
  table::online_entry* seg;              // attached for writing
  uint64_t size;                         // the segment's bytes
  std::vector<table::online_entry> was;  // the slots as the last reading wrote them
  timeval start;                         // what the ages count back from
  pid_t self;                            // for a caller's pid
  bool tty;                              // it began with a controlling terminal
};

/// Returns whether this process has a controlling terminal: a hangup
/// takes it from every process of the session.
bool hastty() {
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0)
    close(fd);
  return fd >= 0;
}

/// Reads the table file again and edits the slots that changed, then
/// says how many did; a file that cannot be read, or that asks for
/// another size, leaves the table as it is and says why.
void reload(held& h) {
  std::string text, err;
  sim::simtable t;
  if (int e = text::readfile(h.path, text); e != 0)
    err = std::string("cannot read ") + h.path + ": " + std::strerror(e) + "; the table is";
  else if (!sim::parsetable(text, t, err))
    err = std::string(h.path) + ":" + err + "; the table is";
  else if (sim::segsize(t) != h.size)
    err = std::string(h.path) + ": the table " + sizes(h.size, segsize(t)) +
          ", and cannot be resized in place; it is";
  if (!err.empty()) {
    std::fprintf(stderr, "onlinesim: %s left as it was\n", err.c_str());
    return;
  }
  std::vector<table::online_entry> want = sim::slotsof(t, h.start, h.self);
  size_t changed = sim::rewrite(h.seg, h.was, want);
  h.was = std::move(want);
  size_t n = h.size / sizeof(table::online_entry);
  std::fprintf(stderr, "onlinesim: %s read again: %zu of %zu %s changed\n", h.path, changed, n,
               n == 1 ? "slot" : "slots");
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
void churnslot(table::online_entry* e, std::mt19937& rng, int64_t now) {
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

/// Waits, with the signals blocked, until asked to stop or, if child is
/// given, until the child ends; passes a stop on to the child, re-reads on
/// request (when h is given) and churns the table's slots (when churn).
/// Returns the child's exit status.
int serve(pid_t child, held* h, bool churn) {
  sigset_t none;
  sigemptyset(&none);
  std::mt19937 rng(child);
  int st = 0;
  for (bool passed = false;;) {
    if (stop && !passed && child > 0) {
      kill(child, stop);  // the command ends first, then the table goes
      passed = true;
    }
    if (stop && child <= 0)
      return 0;
    if (reread && h) {
      reread = 0;
      // A shell whose terminal hung up passes the SIGHUP on to its jobs
      // itself: that one ends it too.
      if (h->tty && !hastty()) {
        stop = SIGHUP;
        continue;
      }
      reload(*h);
    }
    if (child > 0) {
      pid_t r = waitpid(child, &st, WNOHANG);
      if (r == child)
        break;
      if (r == -1)
        return 127;
    }
    if (!churn) {
      sigsuspend(&none);
      continue;
    }
    for (size_t i = 0; i < h->size / sizeof(table::online_entry); i++)
      churnslot(&h->seg[i], rng, std::time(nullptr));
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &none, &blocked);  // takes any signal that waits
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

/// Starts argv as a child with the signal mask and handlers it had
/// before; returns its pid, or -1.
pid_t startchild(char** argv, const sigset_t& mask) {
  pid_t child = fork();
  if (child != 0)
    return child;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
    std::signal(sig, SIG_DFL);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  execvp(argv[0], argv);
  std::fprintf(stderr, "onlinesim: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  bool detach = false, churn = false;
  int mode = 0644, opt;
  key_t key = table::onlinekey;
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
      if (std::string why = table::keyfault(optarg); !why.empty())
        die(std::string("-k ") + optarg + ": " + why);
      table::parsekey(optarg, key);
    } else if (opt == 'm') {
      int64_t m;
      if (!text::parseint(optarg, 0, 0777, m, 8))
        die(std::string("-m ") + optarg + ": a mode is octal, 0 to 777, as in 644");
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
  sim::simtable t;
  if (int e = text::readfile(path, text); e != 0)
    die(std::string("cannot read ") + path + ": " + std::strerror(e));
  if (!sim::parsetable(text, t, err))
    die(std::string(path) + ":" + err);

  // The signals wait while blocked, so that none comes between a look
  // at the flags and the wait; serve takes them.
  sigset_t block, before;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
    sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &before);
  struct sigaction sa {};
  sa.sa_handler = onstop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (detach || churn) {
    sigaction(SIGHUP, &sa, nullptr);  // it lets go of the table, or churns it: nothing to re-read
  } else {
    struct sigaction hup {};
    hup.sa_sigaction = onhup;
    hup.sa_flags = SA_SIGINFO;
    sigaction(SIGHUP, &hup, nullptr);
  }
  sa.sa_handler = onchild;
  sigaction(SIGCHLD, &sa, nullptr);

  uint64_t size = sim::segsize(t);
  int id = sim::createtable(size, mode, key);
  if (id == -1 && errno == EEXIST)
    die("an online table already exists under key " + hexkey(key) + "; not touching it");
  if (id == -1)
    die("cannot create the online table: " + std::string(std::strerror(errno)));
  table::online_entry* seg = sim::attachrw(id);
  if (!seg) {
    sim::droptable(id);
    die("cannot attach the online table: " + std::string(std::strerror(errno)));
  }
  held h{path, seg, size, {}, {}, getpid(), hastty()};
  gettimeofday(&h.start, nullptr);
  sim::filltable(seg, t, h.start, h.self);
  h.was = sim::slotsof(t, h.start, h.self);

  int status = 0;
  pid_t child = -1;
  if (cmd) {
    if (detach) {
      sim::detachrw(seg);
      seg = nullptr;
    }
    child = startchild(cmd, before);
    if (child == -1)
      status = 127;
  }
  if (!cmd || child != -1)
    status = serve(child, seg ? &h : nullptr, churn);
  if (seg)
    sim::detachrw(seg);
  sim::droptable(id);
  if (cmd && stop) {  // asked to stop: it ends as the signal would end it
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::signal(stop, SIG_DFL);
    raise(stop);
  }
  return status;
}
