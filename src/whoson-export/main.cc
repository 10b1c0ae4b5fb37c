// whoson-export: the online table as JSON, CSV, Prometheus metrics or an
// HTML page (also as a CGI program), for operators, scripts, monitoring
// and web sites. It only observes: it never removes the table.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "jsondoc/csv.h"
#include "jsondoc/json.h"
#include "reading/cli.h"
#include "reading/filter.h"
#include "reading/metrics.h"
#include "reading/reading.h"
#include "reading/session.h"
#include "text/number.h"
#include "whoson-export/cgi.h"
#include "whoson-export/html.h"
#include "whoson-export/output.h"

namespace {
const char usage[] =
    "Usage: whoson-export [--format json|csv|prometheus|html] [--refresh SECONDS] [--title TEXT]\n"
    "                     [--user PATTERN] [--action LIST] [-o FILE] [--key KEY]\n"
    "                     [--hidden-list FILE]\n";

/// The formats of a reading.
enum class format { json, csv, prometheus, html };

/// The command line's choices.
struct options {
  format fmt = format::json;
  std::string path;  // empty for standard output
  reading::tableopts table;
  int refresh = 0;    // seconds; 0 for none
  std::string title;  // the page's; the host name when not given
  reading::filter keep;
  wexport::cgirequest cgi;  // cgi.on once the page goes to a web server as CGI
};

/// What writing a reading came to: whether the output is whole, the exit
/// status, and a message for standard error.
struct outcome {
  bool whole = true;
  int status = 0;
  std::string message;
};

/// Writes s to o; false when the write failed.
bool put(wexport::output& o, std::string_view s) {
  return std::fwrite(s.data(), 1, s.size(), o.f) == s.size();
}

/// Returns the outcome of a failed write.
outcome writefailed(const wexport::output& o) {
  std::string what = o.path.empty() ? "write error" : "cannot write " + o.path;
  return {false, 1, what + ": " + std::strerror(errno ? errno : EIO)};
}

/// Writes the metrics; a table that cannot be read still gives the
/// whoson_up 0 reading, so that a collector's file never goes stale.
outcome writemetrics(wexport::output& o, const options& opts) {
  reading::reading r(opts.table.key, opts.table.list.c_str(), opts.table.named);
  if (!put(o, exposition::promtext(reading::promfamilies(
                  r, reading::isup(r) ? reading::tallyof(r) : reading::tally{}))))
    return writefailed(o);
  return {true, reading::failed(r), reading::failed(r) ? reading::downreason(r) : ""};
}

/// Writes the sessions of r that opts keep as JSON, CSV or the page.
bool writesessions(wexport::output& o, const options& opts, const reading::reading& r) {
  bool html = opts.fmt == format::html, csv = opts.fmt == format::csv;
  bool ok = put(o, html  ? wexport::pagehead(opts.refresh, opts.title)
                   : csv ? jsondoc::csvhead()
                         : jsondoc::jsonhead(r.now.tv_sec, r.table.slots));
  listing::groupcache groups;
  wexport::pagetally t;
  reading::session s;
  std::string row;
  bool any = false;
  for (int i = 0; ok && i < r.table.slots; i++) {
    if (!reading::readsession(r, i, &groups, s))
      continue;
    if (!reading::keeps(opts.keep, s)) {
      t.unmatched += !s.hidden;
      continue;
    }
    if (html && !s.hidden) {
      ok = put(o, wexport::pagerow(s, r.now, t));
    } else if (csv) {
      row.clear();
      jsondoc::csvsession(s, row);
      ok = put(o, row);
    } else if (!html) {
      ok = put(o, any ? ",\n" : "\n") && put(o, jsondoc::jsonsession(s));  // each written as read
    }
    any = true;
  }
  bool table = r.table.state == table::tablestate::attached;
  return ok && put(o, html  ? wexport::pagetail(t, r.table.slots, r.now.tv_sec, table)
                      : csv ? ""
                            : jsondoc::jsontail(any));
}

/// Writes the reading as JSON, CSV or the page, the page after its CGI
/// header when it goes to a web server, and for a HEAD request the header
/// alone.
outcome writereading(wexport::output& o, const options& opts) {
  reading::reading r(opts.table.key, opts.table.list.c_str(), opts.table.named);
  const wexport::cgirequest& cgi = opts.cgi;
  // The page that failed still replaces the old one, which may list users
  // long gone; it names no user and no path.
  if (reading::failed(r) && opts.fmt == format::html)
    return (!cgi.on || put(o, wexport::cgiheader(503))) &&
                   (cgi.head || put(o, wexport::pageunavailable(opts.title, r.now.tv_sec)))
               ? outcome{true, 1, reading::downreason(r)}
               : writefailed(o);
  if (reading::failed(r))
    return {false, 1, reading::downreason(r)};
  errno = 0;
  if (cgi.on && (!put(o, wexport::cgiheader(200)) || cgi.head))
    return std::ferror(o.f) ? writefailed(o) : outcome{};
  return writesessions(o, opts, r) ? outcome{} : writefailed(o);
}

/// Prints the help text.
void help() {
  std::fputs(usage, stdout);
  std::printf(
      "Writes who is online at the FTP server, read from its online table, as\n"
      "one JSON document, as CSV, as metrics in the Prometheus text format, or\n"
      "as an HTML page that shows only what the report shows to any user (with\n"
      "GATEWAY_INTERFACE set, as a CGI program).\n\n"
      "  -f, --format=FORMAT     json (the default; as CGI, html), csv, prometheus\n"
      "                          or html\n"
      "  -r, --refresh=SECONDS   html: have the browser reload the page so often\n"
      "  -t, --title=TEXT        html: the page's title; the host name\n"
      "%s"
      "  -o, --output=FILE       replace FILE atomically (- is standard output)\n"
      "%s"
      "  -h, --help              show this help and exit\n"
      "  -V, --version           show the version and exit\n",
      reading::filterhelp(23).c_str(), reading::tableoptshelp(23, "-k, ", "-l, ").c_str());
}

/// Returns the host's name, or "this host" when it has none.
std::string hostname() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || !*name)
    return "this host";
  return name;
}

/// Reads a refresh interval of 1 to 86400 seconds into n.
bool parserefresh(const char* s, int& n) {
  int64_t v;
  if (!text::parseint(s, 1, 86400, v))
    return false;
  n = static_cast<int>(v);
  return true;
}

/// Applies option c with its argument to o; false when the value is bad,
/// with why set to what is wrong.
bool setoption(int c, const char* arg, options& o, std::string& why) {
  switch (c) {
    case 'f':
      if (std::strcmp(arg, "json") == 0)
        o.fmt = format::json;
      else if (std::strcmp(arg, "csv") == 0)
        o.fmt = format::csv;
      else if (std::strcmp(arg, "prometheus") == 0)
        o.fmt = format::prometheus;
      else if (std::strcmp(arg, "html") == 0)
        o.fmt = format::html;
      else
        return why = "the formats are json, csv, prometheus and html", false;
      return true;
    case 'o':
      o.path = arg;
      why = *arg ? "" : "empty; give a file name, or leave --output out for standard output";
      return *arg;
    case 'r':
      why = "whole seconds, 1 to 86400";
      return parserefresh(arg, o.refresh);
    case 't':
      o.title = arg;
      return true;
    case 'u':
    case 'a':
      return reading::setfilteropt(c, arg, o.keep, why);
  }
  return reading::settableopt(c, arg, o.table, why);
}

/// Reads the command line into o; returns -1 to go on, else the status to
/// exit with.
int parseargs(int argc, char** argv, options& o) {
  static const option longopts[] = {{"format", required_argument, nullptr, 'f'},
                                    {"output", required_argument, nullptr, 'o'},
                                    reading::keyoption,
                                    reading::listoption,
                                    {"refresh", required_argument, nullptr, 'r'},
                                    {"title", required_argument, nullptr, 't'},
                                    reading::useroption,
                                    reading::actionoption,
                                    reading::helpoption,
                                    reading::versionoption,
                                    reading::endoption};
  // Run as CGI, the page is the default: a web server pointed at the
  // program with no --format serves the page, never the JSON, which
  // names the hidden sessions, to whoever asks.
  if (o.cgi.on)
    o.fmt = format::html;
  for (int c; (c = getopt_long(argc, argv, "f:o:k:l:r:t:u:a:hV", longopts, nullptr)) != -1;) {
    std::string why;
    bool good = !std::strchr("hV?:", c) && setoption(c, optarg, o, why);
    if (int status = reading::optionstatus(c, optarg, good, longopts, help, usage, why);
        status >= 0)
      return status;
  }
  if (int status = reading::noarguments(argc, argv, usage); status >= 0)
    return status;
  if (o.refresh && o.fmt != format::html)
    return reading::usageerror("--refresh is for --format html", usage);
  if (!o.title.empty() && o.fmt != format::html)
    return reading::usageerror("--title is for --format html", usage);
  if (o.fmt == format::prometheus && reading::narrows(o.keep))
    return reading::usageerror(
        "--user and --action are not for --format prometheus: its counts are of the whole table",
        usage);
  if (o.title.empty())
    o.title = hostname();
  // The page goes to the web server as CGI; any other format, or a file,
  // is written as from a shell.
  o.cgi.on = o.cgi.on && o.fmt == format::html && (o.path.empty() || o.path == "-");
  return -1;
}

/// Writes a reading of the table where opts say; returns the exit status.
int exportreading(const options& opts) {
  wexport::output o;
  std::string why;
  // JSON and CSV hold the hidden sessions: a new file of either is its
  // owner's alone.
  bool theirs = opts.fmt == format::json || opts.fmt == format::csv;
  if (!wexport::openout(o, opts.path, theirs ? 0600 : 0644, why)) {
    text::complain(opts.path + ": " + why);
    return 1;
  }
  outcome r;
  try {
    r = opts.fmt == format::prometheus ? writemetrics(o, opts) : writereading(o, opts);
  } catch (const std::bad_alloc&) {
    r = {false, 1, "out of memory"};
  }
  if (r.whole && !wexport::closeout(o))
    r = {false, 1, writefailed(o).message};
  if (!r.whole)
    wexport::dropout(o);
  if (!r.message.empty())
    text::complain(r.message);
  return r.status;
}
}  // namespace

int main(int argc, char** argv) {
  // getopt's messages name the program as its other messages do.
  text::setprogname(argv, "whoson-export");
  // A reader that goes away is a failed write, with a message.
  std::signal(SIGPIPE, SIG_IGN);
  // --user's glob reads characters as the locale has them, as whoson-top's
  // does; nothing else written here depends on LC_CTYPE.
  std::setlocale(LC_CTYPE, "");
  options opts;
  // Of a CGI request, the method and, only to tell the arguments a web
  // server made of it, the query string; nothing else of it is read.
  const char* gateway = std::getenv("GATEWAY_INTERFACE");
  const char* method = std::getenv("REQUEST_METHOD");
  const char* query = std::getenv("QUERY_STRING");
  opts.cgi = {gateway != nullptr, method && std::strcmp(method, "HEAD") == 0, query ? query : ""};
  if (opts.cgi.on && wexport::fromquery({argv + 1, argv + argc}, opts.cgi.query)) {
    // Apache passes the words of a query without "=" as arguments: a
    // request could then choose the format, the list or a file to write.
    text::complain("will not run as CGI with arguments a query string made (QUERY_STRING \"" +
                   opts.cgi.query + "\"); run it from a script that gives its own");
    std::string page = wexport::cgiheader(500);
    if (!opts.cgi.head)
      page += wexport::pageunavailable(hostname(), std::time(nullptr));
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 1;
  }
  int status = parseargs(argc, argv, opts);
  return status >= 0 ? status : exportreading(opts);
}
