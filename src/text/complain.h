// The form of every companion's messages on standard error.
#pragma once

#include <string>

namespace text {

/// The program's name in every message; getopt's messages use it too.
void setprogname(char** argv, const char* name);

/// Returns the name setprogname gave.
const char* progname();

/// Writes "NAME: message" to standard error.
void complain(const std::string& message);

}  // namespace text
