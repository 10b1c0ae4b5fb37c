// The sessions a command line asks for.
#include "reading/filter.h"

#include <fnmatch.h>

#include <cstdio>
#include <cstring>

namespace reading {

bool parseactions(std::string_view list, unsigned& set) {
  // Gathered apart, so that set is unchanged when a later name is bad.
  unsigned out = 0;
  for (;;) {
    size_t comma = list.find(',');
    // Without a comma the count is npos, and substr gives the whole rest.
    std::string_view name = list.substr(0, comma);
    int i = 0;
    while (i < listing::ndoings && name != listing::doingname(static_cast<listing::doing>(i)))
      i++;
    if (i == listing::ndoings)  // an empty name too
      return false;
    out |= 1u << i;
    if (comma == list.npos)
      break;
    list.remove_prefix(comma + 1);
  }
  set = out;
  return true;
}

bool setfilteropt(int c, const char* arg, filter& f, std::string& why) {
  if (c == 'u') {
    // Set before the test; it means something only when false is returned.
    why = "empty; give a shell glob, as in 'car*'";
    f.user = arg;
    return *arg;
  }
  why = "the actions are upload, download, idle, snooping and command, comma-separated";
  return c == 'a' && parseactions(arg, f.actions);
}

bool narrows(const filter& f) {
  return !f.user.empty() || f.actions != filter{}.actions;
}

bool keeps(const filter& f, const session& s) {
  // The shift binds tighter than &: with actions 5, binary 101, action 2 gives 5 >> 2 = 1 and is
  // kept, while action 1 gives 2, whose low bit is 0, and is not.
  if (!(f.actions >> static_cast<int>(s.action) & 1))
    return false;
  // A name holds no NUL: the table's texts end at their first.
  return f.user.empty() || fnmatch(f.user.c_str(), s.user.c_str(), 0) == 0;
}

std::string filterhelp(int width) {
  char buf[512];
  // The last pair pads an empty text, to align the continued line.
  std::snprintf(buf, sizeof buf,
                "  %-*s only the users PATTERN matches, a shell glob\n"
                "  %-*s only the actions named, of upload, download,\n"
                "  %-*s idle, snooping and command, comma-separated\n",
                width, "-u, --user=PATTERN", width, "-a, --action=LIST", width, "");
  return buf;
}

}  // namespace reading
