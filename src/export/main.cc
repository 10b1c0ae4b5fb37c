// whoson-export: the online table as JSON or Prometheus metrics, for
// operators and monitoring. It only observes: it never removes the table.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "export/format.h"
#include "export/output.h"
#include "export/session.h"
#include "listing/hidden.h"
#include "table/online.h"
#include "text/clock.h"

namespace {
const char usage[] = "Usage: whoson-export [--format json|prometheus] [-o FILE]\n";

/// Writes "whoson-export: what: reason" to standard error.
void complain(const std::string& what, int err) {
  std::fprintf(stderr, "whoson-export: %s: %s\n", what.c_str(), std::strerror(err));
}

/// Writes s to o; false when the write failed.
bool put(output& o, std::string_view s) {
  return std::fwrite(s.data(), 1, s.size(), o.f) == s.size();
}

/// Writes the reading of the table's slots to o, in JSON or as metrics.
bool writereading(output& o, bool prom, int slots, const hidden_dir* list) {
  bool ok = prom || put(o, jsonhead(nowsec(), slots));
  tally t;
  session s;
  bool any = false;
  for (int i = 0; ok && i < slots; i++) {
    if (!readsession(i, list, s))
      continue;
    if (prom)
      count(t, s);
    else
      ok = put(o, any ? ",\n" : "\n") && put(o, jsonsession(s));  // each written as read
    any = true;
  }
  return ok && put(o, prom ? promtext(slots, t) : jsontail(any));
}

/// Prints the help text.
void help() {
  std::fputs(usage, stdout);
  std::fputs(
      "Writes who is online at the FTP server, read from its online table, as\n"
      "one JSON document or as metrics in the Prometheus text format.\n\n"
      "  -f, --format=FORMAT  json (the default) or prometheus\n"
      "  -o, --output=FILE    write FILE atomically instead of standard output\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n",
      stdout);
}

/// The command line's choices.
struct options {
  bool prom = false;
  std::string path;  // empty for standard output
};

/// Reads the command line into o; returns -1 to go on, else the status to
/// exit with.
int parseargs(int argc, char** argv, options& o) {
  static const option longopts[] = {{"format", required_argument, nullptr, 'f'},
                                    {"output", required_argument, nullptr, 'o'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "f:o:hV", longopts, nullptr)) != -1;) {
    if (c == 'f' && (std::strcmp(optarg, "json") == 0 || std::strcmp(optarg, "prometheus") == 0)) {
      o.prom = optarg[0] == 'p';
    } else if (c == 'o' && *optarg) {
      o.path = optarg;
    } else if (c == 'h' || c == 'V') {
      if (c == 'h')
        help();
      else
        std::puts("whoson-export " WHOSON_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      if (c == 'f' || c == 'o')
        std::fprintf(stderr, "whoson-export: bad %s \"%s\"\n", c == 'f' ? "format" : "file",
                     optarg);
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (optind == argc)
    return -1;
  std::fprintf(stderr, "whoson-export: unexpected argument \"%s\"\n", argv[optind]);
  std::fputs(usage, stderr);
  return 2;
}

/// Writes a reading of the table where opts say; returns the exit status.
int exportreading(const options& opts) {
  int err = 0;
  hidden_dir* list = load_hidden_dirs(err);
  if (err) {
    complain(std::string("cannot read ") + hiddenpath, err);
    return 1;
  }
  int slots = 0;
  tablestate st = openonline(slots);
  if (st == tablestate::refused) {
    complain("cannot attach the online table", errno);
    return 1;
  }
  output o;
  if (!openout(o, opts.path)) {
    complain("cannot write " + opts.path, errno);
    return 1;
  }
  bool ok = writereading(o, opts.prom, st == tablestate::attached ? slots : 0, list);
  err = errno;
  if (st == tablestate::attached)
    closeonline();
  free_hidden_dirs(list);
  if (!ok) {
    dropout(o);
  } else if (!closeout(o)) {
    ok = false;
    err = errno;
  }
  if (!ok)
    complain(opts.path.empty() ? "write error" : "cannot write " + opts.path, err);
  return ok ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  options opts;
  int status = parseargs(argc, argv, opts);
  return status >= 0 ? status : exportreading(opts);
}
