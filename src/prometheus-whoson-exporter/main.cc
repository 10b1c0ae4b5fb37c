// prometheus-whoson-exporter: serves the online table's metrics to
// Prometheus, read afresh at every scrape. It only observes: it never
// removes the table.
#include <getopt.h>
#include <malloc.h>
#include <prometheus/collectable.h>
#include <prometheus/exposer.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "reading/cli.h"
#include "reading/metrics.h"

namespace {
const char name[] = "prometheus-whoson-exporter";
const char usage[] =
    "Usage: prometheus-whoson-exporter [--web.listen-address=[HOST]:PORT]\n"
    "         [--web.telemetry-path=PATH] [--key=KEY] [--hidden-list=FILE]\n";

/// The port of the default listen address; see the manual page for why.
constexpr int defaultport = 9788;

/// The command line's choices.
struct options {
  std::string listen = ":" + std::to_string(defaultport);
  std::string path = "/metrics";
  tableopts table;
};

options opts;
std::mutex reading;      // one reading at a time, whatever the scrapes
std::string lastreason;  // why the last reading was down, "" when it was up

/// Says on standard error when the table goes down or comes back, once
/// for each change rather than at every scrape.
void notechange(const std::string& reason) {
  if (reason == lastreason)
    return;
  complain(reason.empty() ? "the online table is read again" : reason);
  lastreason = reason;
}

/// The table as Prometheus collects it: read at each scrape.
struct tablemetrics : prometheus::Collectable {
  std::vector<prometheus::MetricFamily> Collect() const override {
    std::lock_guard<std::mutex> hold(reading);
    std::string why;
    auto families = readfamilies(opts.table.key, opts.table.list.c_str(), why);
    notechange(why);
    return families;
  }
};

/// Returns the listen address in the web server's form ("HOST:PORT",
/// "[V6]:PORT", or "PORT" for every address), or "" when it is none.
std::string listenports(const std::string& addr) {
  size_t colon = addr.rfind(':');
  if (colon == addr.npos)
    return "";
  std::string host = addr.substr(0, colon), port = addr.substr(colon + 1);
  char* end;
  long p = std::strtol(port.c_str(), &end, 10);
  if (port.empty() || *end || port[0] < '0' || port[0] > '9' || p > 65535)
    return "";
  if (host.find(':') != host.npos && !(host.front() == '[' && host.back() == ']'))
    return "";  // an IPv6 address goes in brackets
  return host.empty() ? port : host + ":" + port;
}

/// Prints the help text.
void help() {
  std::fputs(usage, stdout);
  std::printf(
      "Serves who is online at the FTP server as Prometheus metrics, read from\n"
      "its online table at every scrape.\n\n"
      "  --web.listen-address=[HOST]:PORT  where to listen; :%d\n"
      "  --web.telemetry-path=PATH         the metrics' path; /metrics\n"
      "%s"
      "  -h, --help                        show this help and exit\n"
      "  --version                         show the version and exit\n",
      defaultport, tableoptshelp(33, "", "").c_str());
}

/// Reads the command line into opts; returns -1 to go on, else the status.
int parseargs(int argc, char** argv) {
  static const option longopts[] = {{"web.listen-address", required_argument, nullptr, 'a'},
                                    {"web.telemetry-path", required_argument, nullptr, 'p'},
                                    keyoption,
                                    listoption,
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "h", longopts, nullptr)) != -1;) {
    bool good = true;
    if (c == 'h') {
      return help(), flushstatus();
    } else if (c == 'V') {
      return printversion();
    } else if (c == 'a') {
      opts.listen = optarg;
      good = !listenports(optarg).empty();
    } else if (c == 'p') {
      opts.path = optarg;
      good = optarg[0] == '/';
    } else if (c == 'k' || c == 'l') {
      good = settableopt(c, optarg, opts.table);
    } else {
      return usageerror("", usage);  // getopt has said what was wrong
    }
    if (!good)
      return badvalue(optarg, longopts[std::strchr("apkl", c) - "apkl"].name, usage);
  }
  if (optind < argc)
    return usageerror(std::string("unexpected argument \"") + argv[optind] + "\"", usage);
  return -1;
}

/// Serves the metrics until SIGTERM or SIGINT; returns the exit status.
int serve() {
  // One malloc arena for all the web server's threads: they allocate
  // little, and an arena each added some 0.8 MiB of resident memory over
  // 500 scrapes (scripts/bench exporters).
  mallopt(M_ARENA_MAX, 1);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server's threads inherit it
  // A few workers, each client's request read within a second: an idle or
  // slow client holds a worker no longer than that.
  std::unique_ptr<prometheus::Exposer> web;
  try {
    web = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
        "listening_ports", listenports(opts.listen), "num_threads", "8", "request_timeout_ms",
        "500", "enable_keep_alive", "yes", "tcp_nodelay", "1", "keep_alive_timeout_ms", "500",
        "max_request_size", "8192"});
  } catch (const std::exception& e) {
    complain("cannot listen on " + opts.listen + ": " + e.what());
    return 1;
  }
  auto metrics = std::make_shared<tablemetrics>();
  web->RegisterCollectable(metrics, opts.path);
  std::vector<int> ports = web->GetListeningPorts();
  complain("listening on " + opts.listen +
           (ports.empty() ? "" : " (port " + std::to_string(ports[0]) + ")"));
  int sig = 0;
  sigwait(&stop, &sig);
  web.reset();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  setprogname(argv, name);
  std::signal(SIGPIPE, SIG_IGN);
  int status = parseargs(argc, argv);
  return status >= 0 ? status : serve();
}
