// Runs the real binaries in private namespaces for end-to-end tests.
#include "tests/harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
/// Returns the memcheck command that wraps the report, when asked for.
std::string memcheck() {
  if (!std::getenv("WHOSON_MEMCHECK"))
    return "";
  return "valgrind -q --error-exitcode=99 --leak-check=full "
         "--errors-for-leak-kinds=definite --show-leak-kinds=definite ";
}
}  // namespace

const std::string whosonbin = WHOSON_BIN, whoson = memcheck() + whosonbin,
                  onlinesim = ONLINESIM_BIN, sourcedir = SOURCE_DIR, exportbin = EXPORT_BIN,
                  exporter = memcheck() + exportbin;

namespace {
/// Returns the path of libfaketime, or "" when it is not installed.
const std::string& faketimelib() {
  static const std::string lib = [] {
    std::string out = run(q(sourcedir + "/scripts/faketime-lib")).out;
    return out.substr(0, out.find('\n'));
  }();
  return lib;
}

/// Returns the directory of path.
std::string dirof(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}
}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string bigtable(int n) {
  std::string t = "slots " + std::to_string(n) + "\n";
  for (int i = 0; i < n; i++)
    t += "slot " + std::to_string(i) + "\nuser u" + std::to_string(i) +
         "\ncommand NOOP\nactivity 60\npid " + std::to_string(1000 + i) + "\n";
  return t;
}

std::string failalloc(const std::string& how) {
  return "env WHOSON_FAIL_ALLOC=" + how + " LD_PRELOAD=" + ALLOCSHIM;
}

std::string q(std::string_view s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string tempfile(std::string_view text) {
  char path[] = "/tmp/whoson-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd == -1)
    std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::abort();
  close(fd);
  return path;
}

runresult run(const std::string& cmd) {
  std::string out = tempfile(""), err = tempfile("");
  std::string line = "exec </dev/null >" + q(out) + " 2>" + q(err) + "; " + cmd;
  int st = std::system(line.c_str());
  runresult r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(out), slurp(err)};
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

std::string frozen(const std::string& cmd) {
  if (faketimelib().empty())
    return "echo 'libfaketime is missing: install faketime' >&2; exit 99";
  return std::string("env TZ=UTC FAKETIME='2026-12-22 00:00:00' LD_PRELOAD=") + faketimelib() +
         " " + cmd;
}

std::string privateipc(const std::string& cmd) {
  return "unshare -r -i " + cmd;
}

std::string sandbox(const std::string& cmd,
                    const std::string& hiddenfile,
                    const std::string& extra) {
  std::string binds = " --ro-bind " + q(dirof(whosonbin)) + " " + q(dirof(whosonbin)) +
                      " --ro-bind " + q(sourcedir) + " " + q(sourcedir);
  return q(sourcedir + "/tests/sandbox") + " " + q(hiddenfile) + binds + " " + extra + " -- " + cmd;
}

std::string tempdir() {
  char path[] = "/tmp/whoson-test-XXXXXX";
  if (!mkdtemp(path))
    std::abort();
  return path;
}

std::string publiccopy(const std::string& bin, const std::string& dir) {
  std::string copy = dir + bin.substr(bin.rfind('/'));
  chmod(dir.c_str(), 0755);
  std::filesystem::copy_file(bin, copy);
  chmod(copy.c_str(), 0755);
  return copy;
}

std::string publicwhoson(const std::string& dir) {
  return memcheck() + publiccopy(whosonbin, dir);
}

std::string sim(const std::string& table, const std::string& opts, const std::string& cmd) {
  return onlinesim + " " + opts + " " + q(table) + " -- " + (cmd.empty() ? whoson : cmd);
}

std::string notrealroot() {
  if (geteuid() != 0)
    return "needs root";
  // In a user namespace of its own, uid 0 maps onto a single outer uid.
  std::string map = slurp("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  if (std::sscanf(map.c_str(), "%lu %lu %lu", &inside, &outside, &count) != 3 || inside != 0 ||
      outside != 0 || count != 4294967295ul)
    return "needs root outside a user namespace (uid_map: " + map.substr(0, map.find('\n')) + ")";
  return "";
}

int countlines(std::string_view s) {
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}
