// The form of every companion's messages on standard error.
#include "text/complain.h"

#include <cstdio>

namespace text {

namespace {
const char* name = "";  // set once, by main, before any thread starts
}  // namespace

void setprogname(char** argv, const char* n) {
  name = n;
  argv[0] = const_cast<char*>(n);
}

const char* progname() {
  return name;
}

void complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", name, message.c_str());
}

}  // namespace text
