// End-to-end: installing, the manual pages and a server root; the Debian
// package has its own test, tests/package-test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

const std::string build = BUILD_DIR;

TEST(Install, IntoDestdirAndRun) {
  std::string d = tempdir();
  runresult r = run("DESTDIR=" + q(d) + " cmake --install " + q(build) + " --prefix /opt/w");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f :
       {"/opt/w/bin/whoson", "/opt/w/bin/onlinesim", "/opt/w/share/man/man1/whoson.1",
        "/opt/w/share/man/man1/onlinesim.1", "/opt/w/sbin/whoson-deploy-root",
        "/opt/w/share/man/man8/whoson-deploy-root.8", "/opt/w/bin/prometheus-whoson-exporter",
        "/opt/w/share/man/man1/prometheus-whoson-exporter.1"})
    EXPECT_EQ(access((d + f).c_str(), R_OK), 0) << f;
  r = run(privateipc(d + "/opt/w/bin/onlinesim " + q(sourcedir + "/examples/site.table") + " -- " +
                     d + "/opt/w/bin/whoson"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n [*] carol      hello all          Snooping on other users..\n"),
            std::string::npos)
      << r.out;
  run("rm -rf " + q(d));
}

/// Returns line without its leading blanks, each run of blanks as one.
std::string unindented(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' '))
      out += c;
  return out;
}

/// Returns the lines of slot 0's section of a table text, from "slots" to
/// the slot's last field, each with its blanks squeezed, sorted.
std::vector<std::string> slotzero(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  bool in0 = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("slot ", 0) == 0)
      in0 = line == "slot 0";
    else if (line.rfind("slots ", 0) == 0 || (in0 && line.rfind("  ", 0) == 0))
      out.push_back(unindented(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Install, TheReadmesTableIsTheExample) {
  std::string readme = slurp(sourcedir + "/README.md");
  size_t at = readme.find("```text\n# Comments and blank lines are ignored");
  ASSERT_NE(at, std::string::npos);
  std::string excerpt = readme.substr(at, readme.find("```\n", at + 7) - at);
  std::vector<std::string> shown = slotzero(excerpt);
  EXPECT_EQ(shown.size(), 10u);  // "slots 20" and nine fields
  EXPECT_EQ(shown, slotzero(slurp(sourcedir + "/examples/site.table")));
}

/// Returns a manual page rendered as plain text.
std::string render(const std::string& page) {
  return run("groff -man -Tutf8 -P-cbou " + q(sourcedir + "/man/" + page)).out;
}

/// Returns s in lower case, its runs of blanks as one.
std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' '))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"whoson.1", "whoson-export.1", "whoson-top.1",
                           "prometheus-whoson-exporter.1", "onlinesim.1", "whoson-deploy-root.8"}) {
    runresult r = run("groff -man -ww -z " + q(sourcedir + "/man/" + page));
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
  // What the pages show of the metrics reads as the metrics do.
  std::string exportpage = render("whoson-export.1");
  for (const char* m : {"whoson_sessions{action=\"upload\"}", "direction=\"download\"",
                        "whoson_transfer_bytes_per_second{direction=\"upload\"}"})
    EXPECT_NE(exportpage.find(m), std::string::npos) << m;
  // One synopsis: the page's and the usage line's, but for the case of
  // the placeholders.
  std::string usage = run(onlinesim + " --help").out;
  usage = usage.substr(7, usage.find('\n') - 7);  // after "Usage: "
  EXPECT_NE(squeeze(render("onlinesim.1")).find(squeeze(usage)), std::string::npos) << usage;
}

TEST(Install, TheListsRulesInTheSameWordsOnEveryPage) {
  // What a list is, and how a list being written is read.
  std::string report = slurp(sourcedir + "/man/whoson.1");
  const struct {
    const char *from, *to;
  } rules[] = {
      {"Only a missing path reads as no list", "belongs to its\nentry.\n"},
      {"A list being written is never taken half.", "takes at once and\nwhole.\n"},
  };
  for (const auto& r : rules) {
    size_t from = report.find(r.from);
    size_t to = report.find(r.to, from);
    ASSERT_NE(to, std::string::npos) << r.from;
    std::string rule = report.substr(from, to - from);
    for (const char* page : {"whoson-export.1", "whoson-top.1", "prometheus-whoson-exporter.1"})
      EXPECT_NE(slurp(sourcedir + "/man/" + page).find(rule), std::string::npos) << page;
  }
}

TEST(Install, DeployedIntoAServerRootRunsThere) {
#ifdef WHOSON_SANITIZE
  GTEST_SKIP() << "the sanitizer runtime needs /proc, which a server root lacks";
#endif
  std::string root = tempdir();
  runresult r = run(sourcedir + "/scripts/whoson-deploy-root " + q(root) + " " + q(whosonbin));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "whoson-deploy-root: " + root +
                       "/etc/group is missing: every group will show as ???\n");
  run("mkdir -p " + q(root) + "/etc && printf 'users:x:100:\\n' >" + q(root) + "/etc/group");
  EXPECT_EQ(run(sourcedir + "/scripts/whoson-deploy-root " + q(root) + " " + q(whosonbin)).err, "");
  runresult files = run("cd " + q(root) + " && find . -type f | sort");
  EXPECT_NE(files.out.find("./bin/whoson\n"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("/libc.so.6\n"), std::string::npos) << files.out;
  r = run(privateipc(onlinesim + " " + q(sourcedir + "/examples/site.table") + " -- chroot " +
                     q(root) + " /bin/whoson"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The live clock here (libfaketime is not in the root): a second may
  // pass between the stand-in's fill and the report's read.
  EXPECT_NE(r.out.find("\n [*] carol      hello all          Snooping on other users..\n"
                       "   ???            online: 1m "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n   users          online: 1h 2m"), std::string::npos);
  EXPECT_EQ(run(sourcedir + "/scripts/whoson-deploy-root /no/such/root " + q(whosonbin)).status, 2);
  run("rm -rf " + q(root));
}

}  // namespace
