// Runs the real binaries in private namespaces for end-to-end tests.
#pragma once

#include <string>
#include <string_view>

/// What a finished command left: its exit status and its two outputs.
struct runresult {
  int status;
  std::string out, err;
};

/// Paths to the binaries under test and the source tree; whoson and
/// exporter (whoson-export) run under valgrind's memcheck when
/// WHOSON_MEMCHECK is set, whosonbin and exportbin never do.
extern const std::string whosonbin, whoson, onlinesim, sourcedir, exportbin, exporter;

/// Runs a shell command line with nothing on standard input.
runresult run(const std::string& cmd);

/// Returns a file's whole contents.
std::string slurp(const std::string& path);

/// Returns a table of n slots, every one in use by an idler.
std::string bigtable(int n);

/// Returns the command prefix that preloads the allocation shim, failing
/// as how says (a size, or "attached").
std::string failalloc(const std::string& how);

/// Writes text to a new temporary file and returns its path.
std::string tempfile(std::string_view text);

/// Quotes s for the shell.
std::string q(std::string_view s);

/// Environment that freezes the clock at a fixed moment for cmd.
std::string frozen(const std::string& cmd);

/// Runs cmd in a private IPC namespace.
std::string privateipc(const std::string& cmd);

/// Runs cmd in a private IPC namespace with hiddenfile (if any) at the
/// report's fixed list path, and nothing else under /ftp-data; extra
/// bubblewrap options go last.
std::string sandbox(const std::string& cmd,
                    const std::string& hiddenfile,
                    const std::string& extra = "");

/// Makes an empty temporary directory and returns its path.
std::string tempdir();

/// Copies bin into dir, where any user may run it, wherever the build
/// is; returns the copy's path.
std::string publiccopy(const std::string& bin, const std::string& dir);

/// Copies the report into dir as publiccopy does; returns the command
/// that runs the copy.
std::string publicwhoson(const std::string& dir);

/// Returns onlinesim running the report as the caller's server process.
std::string sim(const std::string& table,
                const std::string& opts = "",
                const std::string& cmd = "");

/// Returns "" when this process may change users, make devices and mount
/// (root in the first user namespace, not the root of "unshare -r"),
/// else why not, for a test to skip with.
std::string notrealroot();

/// Returns the lines of s; a last line without a line feed counts too.
int countlines(std::string_view s);

/// The moment the frozen clock shows, in seconds since the epoch.
constexpr long frozenat = 1797897600;  // 2026-12-22 00:00:00 UTC
