// The command line that whoson-export and the exporter share.
#include "reading/cli.h"

#include <cstdio>

#include "version.h"

namespace reading {

bool settableopt(int c, const char* arg, tableopts& o, std::string& why) {
  if (c == 'k') {
    why = table::keyfault(arg);
    return why.empty() && table::parsekey(arg, o.key);
  }
  if (c == 'l') {
    o.list = arg;
    o.named = true;
    why = *arg ? "" : "empty; give the list's file";
    return *arg;
  }
  return false;
}

std::string tableoptshelp(int width, const char* shortk, const char* shortl) {
  char buf[256];
  std::string flagk = std::string(shortk) + "--key=KEY";
  std::string flagl = std::string(shortl) + "--hidden-list=FILE";
  std::snprintf(buf, sizeof buf,
                "  %-*s the table's key, hex (0x...) or decimal; 0x%x\n"
                "  %-*s the hidden-directory list; %s\n",
                width, flagk.c_str(), static_cast<unsigned>(table::onlinekey), width, flagl.c_str(),
                listing::hiddenpath);
  return buf;
}

int usageerror(const std::string& message, const char* usage) {
  if (!message.empty())
    text::complain(message);
  std::fputs(usage, stderr);
  return 2;
}

int optionstatus(int c,
                 const char* arg,
                 bool good,
                 const option* longopts,
                 void (*help)(),
                 const char* usage,
                 const std::string& why) {
  if (c == 'h')
    return help(), flushstatus();
  if (c == 'V')
    return printversion();
  if (c == '?' || c == ':')
    return usageerror("", usage);  // getopt has said what was wrong
  if (good)
    return -1;
  while (longopts->name && longopts->val != c)
    longopts++;
  std::string flag = longopts->name ? longopts->name : "?";
  if (!why.empty())
    return usageerror("--" + flag + "=" + arg + ": " + why, usage);
  return usageerror(std::string("bad value \"") + arg + "\" for --" + flag, usage);
}

int noarguments(int argc, char** argv, const char* usage) {
  if (optind >= argc)
    return -1;
  return usageerror(std::string("unexpected argument \"") + argv[optind] + "\"", usage);
}

int printversion() {
  std::printf("%s %s\n", text::progname(), WHOSON_VERSION);
  return flushstatus();
}

int flushstatus() {
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace reading
