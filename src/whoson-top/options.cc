// whoson-top's command line.
#include "whoson-top/options.h"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/number.h"

namespace top {

namespace {
const char usage[] =
    "Usage: whoson-top [-b [--format json|csv]] [-d SECONDS] [-n N] [--user PATTERN]\n"
    "                  [--action LIST] [--key KEY] [--hidden-list FILE]\n";

/// Prints the help text.
void help() {
  std::fputs(usage, stdout);
  // The two %s take the option lines made by filterhelp and tableoptshelp, in that order. Their
  // temporary strings live until the whole call ends, so the c_str() pointers stay valid while
  // printf reads them.
  std::printf(
      "Shows who is online at the FTP server, read from its online table, and\n"
      "what each is doing, refreshed until q; hidden sessions are never shown.\n\n"
      "  -d, --delay=SECONDS     refresh every SECONDS, 0.1 to 3600; 2\n"
      "  -n, --iterations=N      end after N refreshes\n"
      "  -b, --batch             write each refresh as one line of JSON, the\n"
      "                          visible sessions in whoson-export's form\n"
      "  -f, --format=FORMAT     -b: json (the default), or csv: a header, then\n"
      "                          each refresh's rows\n"
      "%s"
      "%s"
      "  -h, --help              show this help and exit\n"
      "  -V, --version           show the version and exit\n\n"
      "Keys: q quit, Space refresh, s sort, r reverse, / filter, i idle, t uploads or\n"
      "downloads only, ? help; / and t narrow what --user and --action keep.\n",
      reading::filterhelp(23).c_str(), reading::tableoptshelp(23, "-k, ", "-l, ").c_str());
}

/// Returns whether s is digits with at most one "." among them.
bool decimal(const char* s) {
  int digits = 0, dots = 0;
  for (; *s; s++) {
    if (*s == '.')
      dots++;
    else if (*s >= '0' && *s <= '9')
      digits++;
    else
      return false;
  }
  // Asking for a digit refuses "" and ".", while ".5" and "1." pass. Signs, spaces, exponents and
  // words such as "nan" have already failed in the loop.
  return digits > 0 && dots <= 1;
}

/// Applies option c with its argument to o; false when the value is bad,
/// with why set to what is wrong.
bool setoption(int c, const char* arg, topoptions& o, std::string& why) {
  switch (c) {
    case 'b':
      o.batch = true;
      return true;
    case 'd':
      if (!parsedelay(arg, o.delay))
        return why = "seconds, 0.1 to 3600, as in 2 or 0.5", false;
      // The argument is kept as typed, so the header shows "0.5" just as it was given, with no
      // number to format again.
      o.delaytext = arg;
      return true;
    case 'n':
      // Set before the value is parsed, so why is filled even when the count is good; the returned
      // bool alone tells the two apart.
      why = "a count of 1 or more";
      return parsecount(arg, o.count);
    case 'f':
      // Assigned on each -f, not just set for csv, so the last one given wins: "-f csv -f json"
      // ends with csv false.
      o.csv = std::strcmp(arg, "csv") == 0;
      why = "the formats are json and csv";
      return o.csv || std::strcmp(arg, "json") == 0;
    case 'u':
    case 'a':
      return reading::setfilteropt(c, arg, o.keep, why);
  }
  return reading::settableopt(c, arg, o.table, why);
}
}  // namespace

std::string filtertext(const reading::filter& f) {
  std::string out;
  if (!f.user.empty())
    out = "user " + f.user;
  // Compared with a default filter, so a filter whose actions were left alone adds no words.
  if (f.actions != reading::filter{}.actions) {
    out += out.empty() ? "actions " : ", actions ";
    // The names come in the order of listing::doing, not as typed: "command,snooping" reads back
    // as "snooping,command". A trailing space means that no name has been added yet, so the first
    // goes without a comma.
    for (int i = 0; i < listing::ndoings; i++)
      if (f.actions >> i & 1)
        out += std::string(out.ends_with(' ') ? "" : ",") +
               listing::doingname(static_cast<listing::doing>(i));
  }
  return out;
}

bool parsedelay(const char* s, double& d) {
  // The digits are read as the C locale reads them, whatever the locale.
  if (!decimal(s))
    return false;
  // A scale of 0 means the digits are still those of the whole part; the "." sets it to 1, and
  // each later digit divides it by 10 first. "2.5" gives 2, then adds 5 * 0.1.
  double v = 0, scale = 0;
  for (; *s; s++) {
    if (*s == '.')
      scale = 1;
    else if (scale)
      v += (*s - '0') * (scale /= 10);
    else
      v = v * 10 + (*s - '0');
    // Checked after each character, so a long run of digits stops early: twenty nines fail at the
    // fourth, when v is 9999.
    if (v > 3600)
      return false;
  }
  // The small slack keeps rounding in the sum from refusing a value that stands for 0.1; 0.09 is
  // still well below it.
  if (v < 0.1 - 1e-12)
    return false;
  // d is written only once the whole text has passed, so a refused interval leaves the caller's
  // value alone.
  d = v;
  return true;
}

bool parsecount(const char* s, long& n) {
  int64_t v;
  if (!text::parseint(s, 1, INT64_MAX, v))
    return false;
  n = static_cast<long>(v);
  return true;
}

int parsetopargs(int argc, char** argv, topoptions& o) {
  static const option longopts[] = {{"batch", no_argument, nullptr, 'b'},
                                    {"delay", required_argument, nullptr, 'd'},
                                    {"iterations", required_argument, nullptr, 'n'},
                                    {"format", required_argument, nullptr, 'f'},
                                    reading::useroption,
                                    reading::actionoption,
                                    reading::keyoption,
                                    reading::listoption,
                                    reading::helpoption,
                                    reading::versionoption,
                                    reading::endoption};
  bool format = false;  // a --format given, which only -b takes
  for (int c; (c = getopt_long(argc, argv, "bd:n:f:u:a:k:l:hV", longopts, nullptr)) != -1;) {
    format = format || c == 'f';
    std::string why;
    // The help and version options and getopt's own error codes carry no value to store, so they
    // skip setoption and are left to optionstatus with good false.
    bool good = !std::strchr("hV?:", c) && setoption(c, optarg, o, why);
    if (int status = reading::optionstatus(c, optarg, good, longopts, help, usage, why);
        status >= 0)
      return status;
  }
  if (int status = reading::noarguments(argc, argv, usage); status >= 0)
    return status;
  // Judged after all options are read, so that -b may come before or after --format.
  return format && !o.batch ? reading::usageerror("--format is for -b", usage) : -1;
}

}  // namespace top
