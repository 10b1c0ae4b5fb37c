// whoson-top's command line.
#pragma once

#include <string>

#include "reading/cli.h"
#include "reading/filter.h"

namespace top {

/// The command line's choices.
struct topoptions {
  reading::tableopts table;
  double delay = 2;             // seconds between refreshes
  long count = 0;               // refreshes before it ends; 0 for no end
  bool batch = false;           // JSON lines on standard output, no screen
  bool csv = false;             // in batch: CSV rows under one header
  reading::filter keep;         // the sessions shown, before any key's choice
  std::string delaytext = "2";  // delay as the header shows it
};

/// Reads a refresh interval of 0.1 to 3600 seconds, fractions allowed,
/// into d; false for anything else.
bool parsedelay(const char* s, double& d);

/// Reads a count of refreshes, 1 or more, into n; false for anything else.
bool parsecount(const char* s, long& n);

/// Returns the choices line's words for f, "" when it keeps every
/// session: "user a*, actions upload,idle".
std::string filtertext(const reading::filter& f);

/// Reads the command line into o; returns -1 to go on, else the status to
/// exit with (help, the version, or 2 for a usage error).
int parsetopargs(int argc, char** argv, topoptions& o);

}  // namespace top
