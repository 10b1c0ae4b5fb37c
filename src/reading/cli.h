// The command line that whoson-export and the exporter share: --key,
// --hidden-list, help, version and the form of their errors.
#pragma once

#include <getopt.h>
#include <sys/types.h>

#include <string>

#include "listing/hidden.h"
#include "table/online.h"
#include "text/complain.h"

namespace reading {

/// The table and the list a reading takes.
struct tableopts {
  key_t key = table::onlinekey;
  std::string list = listing::hiddenpath;
  bool named = false;  // given by --hidden-list: missing, it fails closed
};

/// The long options of tableopts, with the codes 'k' and 'l', and of help
/// and version, 'h' and 'V'; endoption ends a list.
constexpr option keyoption{"key", required_argument, nullptr, 'k'};
constexpr option listoption{"hidden-list", required_argument, nullptr, 'l'};
constexpr option helpoption{"help", no_argument, nullptr, 'h'};
constexpr option versionoption{"version", no_argument, nullptr, 'V'};
constexpr option endoption{nullptr, 0, nullptr, 0};

/// Applies option c ('k' or 'l') with its argument to o; false when the
/// value is bad, with why set to what is wrong, or c is neither.
bool settableopt(int c, const char* arg, tableopts& o, std::string& why);

/// The help text's lines for --key and --hidden-list, each flag in a
/// column of width and prefixed by shortk and shortl ("" for none).
std::string tableoptshelp(int width, const char* shortk, const char* shortl);

/// Writes message (unless empty) and usage to standard error; returns 2.
int usageerror(const std::string& message, const char* usage);

/// Returns the exit status that getopt's answer c with its argument arg
/// calls for, or -1 to go on: help (printed by help) or the version, an
/// error getopt has told, or a value that setting it found bad (good
/// false; its option named from longopts): "--FLAG=VALUE: why" when why
/// says what is wrong, else "bad value \"VALUE\" for --FLAG".
int optionstatus(int c,
                 const char* arg,
                 bool good,
                 const option* longopts,
                 void (*help)(),
                 const char* usage,
                 const std::string& why = "");

/// Returns usageerror's status when argv holds arguments after the
/// options, or -1 to go on.
int noarguments(int argc, char** argv, const char* usage);

/// Prints "NAME VERSION"; returns the exit status: 1 if the write failed.
int printversion();

/// Flushes standard output; returns the exit status: 1 if it failed.
int flushstatus();

}  // namespace reading
