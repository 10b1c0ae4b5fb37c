// prometheus-whoson-exporter: serves the online table's metrics to
// Prometheus, read afresh at every scrape, and counters of what began and
// moved in it, sampled between scrapes. It only observes: it never
// removes the table.
#include <getopt.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "prometheus-whoson-exporter/process.h"
#include "prometheus-whoson-exporter/sampler.h"
#include "reading/cli.h"
#include "reading/metrics.h"
#include "reading/reading.h"
#include "text/duration.h"
#include "text/log.h"
#include "text/number.h"
#include "web/listen.h"
#include "web/reload.h"
#include "web/web.h"

namespace {
const char name[] = "prometheus-whoson-exporter";
const char usage[] =
    "Usage: prometheus-whoson-exporter [--web.listen-address=[HOST]:PORT]... "
    "[--web.systemd-socket]\n"
    "         [--web.config.file=FILE] [--web.telemetry-path=PATH] [--web.max-requests=N]\n"
    "         [--web.rate-limit-per-address=RATE[/BURST]]\n"
    "         [--web.disable-exporter-metrics] [--sample.interval=DURATION] [--key=KEY]\n"
    "         [--hidden-list=FILE] [--log.level=LEVEL] [--log.format=FORMAT]\n";

/// The port of the default listen address; see the manual page for why.
constexpr int defaultport = 9788;

/// The command line's choices.
struct options {
  std::vector<web::listenaddr> listen;
  bool systemd = false;
  bool activated = false;  // systemd's sockets taken without --web.systemd-socket
  std::string configfile;
  text::level loglevel = text::level::info;
  text::logformat logformat = text::logformat::logfmt;
  int64_t interval = 1000;  // the sampler's, in milliseconds
  web::webopts web;
  bool exportermetrics = true;  // the process_* and promhttp_* families
  reading::tableopts table;
};

/// Prints the help text.
void help() {
  std::fputs(usage, stdout);
  std::printf(
      "Serves who is online at the FTP server as Prometheus metrics, read from\n"
      "its online table at every scrape.\n\n"
      "  --web.listen-address=[HOST]:PORT  where to listen, repeatable; :%d\n"
      "  --web.systemd-socket              serve the sockets systemd passes instead\n"
      "  --web.config.file=FILE            TLS and basic authentication (exporter-toolkit format)\n"
      "  --web.telemetry-path=PATH         the metrics' path; /metrics\n"
      "  --web.max-requests=N              scrapes served at once, 0 for no bound; 40\n"
      "  --web.rate-limit-per-address=RATE[/BURST]\n"
      "                                    requests a second from each address (an IPv6\n"
      "                                    /64 as one), BURST at once; none\n"
      "  --web.disable-exporter-metrics    leave out the process_* and promhttp_* metrics\n"
      "  --sample.interval=DURATION        how often the counters sample the table; 1s\n"
      "%s"
      "  --log.level=LEVEL                 debug, info, warn or error; info\n"
      "  --log.format=FORMAT               logfmt or json; logfmt\n"
      "  -h, --help                        show this help and exit\n"
      "  --version                         show the version and exit\n",
      defaultport, reading::tableoptshelp(33, "", "").c_str());
}

/// Applies option c with its argument to o; false when the value is bad,
/// with why set where it can say more than that.
bool setoption(int c, const char* arg, options& o, std::string& why) {
  web::listenaddr a;
  switch (c) {
    case 'a':
      if (!web::parselisten(arg, a, why))
        return false;
      o.listen.push_back(a);
      return true;
    case 'p':
      o.web.path = arg;
      why = arg[0] == '/' ? "" : "a path begins with /, as in /metrics";
      return arg[0] == '/';
    case 'c':
      o.configfile = arg;
      why = *arg ? "" : "empty; give the file's name";
      return *arg;
    case 'r': {
      int64_t n;
      why = "a count of 0 (no bound) to 4294967295";
      if (!text::parseint(arg, 0, UINT32_MAX, n))
        return false;
      why.clear();
      o.web.maxrequests = static_cast<unsigned>(n);
      return true;
    }
    case 'b':
      why = web::parsepeerrate(arg, o.web.peerinterval, o.web.peerburst)
                ? ""
                : "RATE[/BURST]: requests a second above 0, as in 2 or 0.5 (at most 1000000, "
                  "3 decimals), and at most BURST at once, 1 to 4294967295";
      return why.empty();
    case 'm':
      o.exportermetrics = false;
      return true;
    case 'i':
      why = text::durationfault(arg);
      if (why.empty() && text::parseduration(arg, o.interval) && o.interval == 0)
        why = "the counters need an interval above 0, as in 1s";
      return why.empty();
    case 'L':
      why = text::parselevel(arg, o.loglevel) ? "" : "the levels are debug, info, warn and error";
      return why.empty();
    case 'F':
      why = text::parselogformat(arg, o.logformat) ? "" : "the formats are logfmt and json";
      return why.empty();
    case 'w': {
      // Left out of the help and the manual: the tests' own, so that a
      // worker's idle end is seen in a second rather than 30.
      int64_t ms;
      if (!text::parseduration(arg, ms) || ms <= 0)
        return false;
      o.web.workeridle = std::chrono::milliseconds(ms);
      return true;
    }
  }
  return reading::settableopt(c, arg, o.table, why);
}

/// Reads the command line into o; returns -1 to go on, else the status.
int parseargs(int argc, char** argv, options& o) {
  static const option longopts[] = {{"web.listen-address", required_argument, nullptr, 'a'},
                                    {"web.telemetry-path", required_argument, nullptr, 'p'},
                                    {"web.config.file", required_argument, nullptr, 'c'},
                                    {"web.systemd-socket", no_argument, nullptr, 's'},
                                    {"web.max-requests", required_argument, nullptr, 'r'},
                                    {"web.rate-limit-per-address", required_argument, nullptr, 'b'},
                                    {"web.disable-exporter-metrics", no_argument, nullptr, 'm'},
                                    {"sample.interval", required_argument, nullptr, 'i'},
                                    {"log.level", required_argument, nullptr, 'L'},
                                    {"log.format", required_argument, nullptr, 'F'},
                                    {"web.scrape-worker-idle", required_argument, nullptr, 'w'},
                                    reading::helpoption,
                                    reading::versionoption,
                                    reading::keyoption,
                                    reading::listoption,
                                    reading::endoption};
  for (int c; (c = getopt_long(argc, argv, "h", longopts, nullptr)) != -1;) {
    std::string why;
    bool good =
        c == 's' ? (o.systemd = true) : !std::strchr("hV?:", c) && setoption(c, optarg, o, why);
    if (int status = reading::optionstatus(c, optarg, good, longopts, help, usage, why);
        status >= 0)
      return status;
  }
  if (int status = reading::noarguments(argc, argv, usage); status >= 0)
    return status;
  if (o.systemd && !o.listen.empty())
    return reading::usageerror("--web.systemd-socket takes no --web.listen-address", usage);
  // Sockets passed to this process are served as --web.systemd-socket
  // serves them, unless addresses were asked for.
  const char* pid = std::getenv("LISTEN_PID");
  if (o.listen.empty() && !o.systemd && std::getenv("LISTEN_FDS") && pid &&
      std::to_string(getpid()) == pid)
    o.systemd = o.activated = true;
  std::string why, any = ":";
  if (o.listen.empty() && !o.systemd)
    web::parselisten(any + std::to_string(defaultport), o.listen.emplace_back(), why);
  return -1;
}

/// Raises the soft open-file limit to the hard one, as Go programs do: a
/// service's soft 1024 would cap the connections.
void raisefilelimit() {
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

/// Opens the sockets o asks for; false after saying why in log.
bool opensockets(const options& o, std::vector<int>& fds, text::logger& log) {
  std::string why;
  if (o.activated)
    text::say(&log, text::level::info,
              "LISTEN_FDS is set for this process: serving the sockets systemd passes, as "
              "--web.systemd-socket does",
              {{"sockets", std::getenv("LISTEN_FDS")}});
  if (o.systemd && !web::systemdsockets(fds, why)) {
    text::say(&log, text::level::error, why);
    return false;
  }
  for (const web::listenaddr& a : o.listen)
    if (!web::openlisten(a, fds, why)) {
      // why is "ADDRESS: reason", the address perhaps with what it resolved to.
      size_t cut = why.find(": ");
      text::say(&log, text::level::error, "cannot listen on",
                {{"address", why.substr(0, cut)},
                 {"reason", cut == why.npos ? "" : why.substr(cut + 2)}});
      for (int fd : fds)
        close(fd);
      return false;
    }
  return true;
}

/// Returns whether SIGTERM or SIGINT came, taking any of sigs that came.
bool stopasked(const sigset_t& sigs) {
  timespec now{};
  for (int sig; (sig = sigtimedwait(&sigs, nullptr, &now)) > 0;)
    if (sig != SIGHUP)
      return true;
  return false;
}

/// Ends the process with status: at once, without waiting for a thread
/// that a read holds, of the configuration's (r) or a scrape's (held).
int leave(web::reloader& r, int status, bool held = false) {
  if (!reloadstop(r) || held)
    std::_Exit(status);
  return status;
}

/// Why the last reading of the table was down, "" when it was up; scrapes
/// run at once.
struct downnote {
  std::mutex lock;  // guards why
  std::string why;
  text::logger* log = nullptr;
};

/// Says in the log when the table goes down or comes back, once for each
/// change rather than at every scrape.
void notechange(downnote& n, const std::string& why) {
  std::lock_guard<std::mutex> hold(n.lock);
  if (why == n.why)
    return;
  if (why.empty())
    text::say(n.log, text::level::info, "the online table is read again");
  else
    text::say(n.log, text::level::warn, why);
  n.why = why;
}

/// What scrapes read through and keep between them, from the start of
/// serving to its end; the sampler stops before the keep it reads goes.
struct scrapestate {
  exporter::procfiles proc;
  reading::keptreading kept;
  exporter::sampler counts;
  downnote down;
  exporter::answercounts answers;
  explicit scrapestate(const reading::tableopts& t) : kept(t.key, t.list, t.named) {}
};

/// Returns the metric families a scrape serves: a reading of the table
/// made now, the configuration's state and the sampler's counters, with
/// the process's own unless o leaves them out.
std::vector<prometheus::MetricFamily> scrape(const options& o,
                                             const web::reloader& config,
                                             scrapestate& s) {
  std::string why;
  std::vector<prometheus::MetricFamily> families = reading::readfamilies(s.kept, why);
  notechange(s.down, why);
  families.push_back(web::reloadfamily(config));  // says the configuration is not what was asked
  for (auto& f : exporter::counterfamilies(s.counts))
    families.push_back(std::move(f));
  if (!o.exportermetrics)
    return families;
  for (auto& f : exporter::processfamilies(s.proc))
    families.push_back(std::move(f));
  families.push_back(exporter::answerfamily(s.answers));
  return families;
}

/// Serves until SIGTERM or SIGINT, reading the web configuration again at
/// SIGHUP; returns the exit status.
int serve(options& o) {
  // Blocked from the start, so that a stop asked for while it starts is
  // taken once it serves; the server's threads inherit the mask.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // The configuration is read on a thread of its own, so that a stop is
  // taken whatever a read is doing.
  text::logger log;
  log.least = o.loglevel;
  log.format = o.logformat;
  web::versionnote versions;
  versions.log = &log;
  web::reloader config;
  config.log = &log;
  config.versions = &versions;
  web::reloadstart(config, o.configfile);
  std::string why;
  for (int first; (first = web::reloadfirst(config, 20, why)) != 1;) {
    if (first < 0)
      return leave(config, 1);  // the reloader has said why
    if (stopasked(sigs))
      return leave(config, 0);
  }
  // One malloc arena for the server's threads: they allocate little.
  mallopt(M_ARENA_MAX, 1);
  raisefilelimit();
  scrapestate state(o.table);
  state.down.log = &log;
  std::vector<int> fds;
  if (!opensockets(o, fds, log))
    return leave(config, 1);
  exporter::samplerstart(state.counts, state.kept, o.interval);
  web::door d;
  d.opts = o.web;
  d.config = &config;
  d.scrape = [&o, &config, &state] { return scrape(o, config, state); };
  d.answered = [&state](unsigned code) { exporter::countanswer(state.answers, code); };
  if (!web::doorstart(d, fds, why)) {
    exporter::samplerstop(state.counts);
    text::say(&log, text::level::error, why);
    return leave(config, 1);
  }
  bool tls = web::inforce(config)->config.tls.on;
  for (int fd : fds)
    text::say(&log, text::level::info, "listening on",
              {{"address", web::socketname(fd)}, {"tls", tls ? "true" : "false"}});
  for (int sig = 0; sig != SIGTERM && sig != SIGINT;) {
    sigwait(&sigs, &sig);
    if (sig == SIGHUP)
      web::reloadnow(config);
  }
  bool ended = web::doorstop(d);
  exporter::samplerstop(state.counts);
  return leave(config, 0, !ended);
}
}  // namespace

int main(int argc, char** argv) {
  text::setprogname(argv, name);
  std::signal(SIGPIPE, SIG_IGN);
  options o;
  int status = parseargs(argc, argv, o);
  return status >= 0 ? status : serve(o);
}
