// The sessions a command line asks for: --user and --action, which
// whoson-export and whoson-top take alike.
#pragma once

#include <getopt.h>

#include <string>
#include <string_view>

#include "reading/session.h"

namespace reading {

/// The sessions kept: those whose user matches user (a shell glob, as
/// fnmatch reads it; empty for any) and whose action is in actions.
struct filter {
  std::string user;
  unsigned actions = (1u << listing::ndoings) - 1;  // a bit for each doing
};

/// The long options of a filter, with the codes 'u' and 'a'.
constexpr option useroption{"user", required_argument, nullptr, 'u'};
constexpr option actionoption{"action", required_argument, nullptr, 'a'};

/// Reads a comma-separated list of action names as JSON gives them
/// ("upload,idle") into set; false for an empty list, an empty name or a
/// name that is no action.
bool parseactions(std::string_view list, unsigned& set);

/// Applies option c ('u' or 'a') with its argument to f; false when the
/// value is bad or c is neither, with why saying what a good one is.
bool setfilteropt(int c, const char* arg, filter& f, std::string& why);

/// Returns whether f asks for anything less than every session.
bool narrows(const filter& f);

/// Returns whether f keeps s. It says nothing of hiding: a hidden session
/// that f keeps is still hidden wherever it would be.
bool keeps(const filter& f, const session& s);

/// The help text's lines for --user and --action, each flag in a column
/// of width.
std::string filterhelp(int width);

}  // namespace reading
