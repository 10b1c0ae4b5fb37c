// End-to-end: the report fails closed: a reader that goes away, a list that
// cannot be read, a group name with control bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/harness.h"

namespace {

const std::string site = sourcedir + "/examples/site.table";

/// Returns a table of n slots, every one in use.
std::string bigtable(int n) {
  std::string t = "slots " + std::to_string(n) + "\n";
  for (int i = 0; i < n; i++)
    t += "slot " + std::to_string(i) + "\nuser u" + std::to_string(i) +
         "\ncommand NOOP\nactivity 60\npid " + std::to_string(1000 + i) + "\n";
  return t;
}

/// Returns the prefix that makes the report's open of the list fail with err.
std::string shim(int err) {
  return "env WHOSON_OPEN_ERRNO=" + std::to_string(err) + " LD_PRELOAD=" + OPENSHIM;
}

TEST(FailClosed, AReaderThatGoesAway) {
  // The reader stops after 3,000 of some 250,000 bytes. The report gives
  // up with status 1, says nothing, and removes the table only when it
  // was its last holder.
  std::string t = tempfile(bigtable(2000)), err = tempfile(""), rc = tempfile("");
  const struct {
    const char* opts;
    const char* tables;
  } cases[] = {{"", "1\n"}, {"-d", "0\n"}};
  for (const auto& c : cases) {
    std::string script = "{ " + whoson + " 2>" + q(err) + "; echo $? >" + q(rc) +
                         "; } | head -c 3000 >/dev/null; ipcs -m | grep -ci 0x0000dead";
    runresult r = run(privateipc(sim(t, c.opts, "sh -c " + q(script))));
    EXPECT_EQ(r.out, c.tables) << c.opts;
    EXPECT_EQ(run("cat " + q(rc)).out, "1\n") << c.opts;
    EXPECT_EQ(run("cat " + q(err)).out, "") << c.opts;
  }
  unlink(t.c_str());
  unlink(err.c_str());
  unlink(rc.c_str());
}

TEST(FailClosed, AListThatCannotBeReadShowsNothing) {
  // No output and status 1, and the table left as it was, though the
  // report was its last holder.
  std::string h = tempfile("/site/incoming\n");
  std::string after = "; echo rc=$?; ipcs -m | grep -ci 0x0000dead";
  const struct {
    std::string what, cmd, extra;
  } cases[] = {
      {"ENFILE", shim(ENFILE), ""},
      {"EMFILE", shim(EMFILE), ""},
      {"ENOMEM", shim(ENOMEM), ""},
      {"EIO", "", "--symlink /proc/self/mem /ftp-data/misc/telk-hiddendirs.txt"},
  };
  for (const auto& c : cases) {
    std::string list = c.extra.empty() ? h : "";
    runresult r =
        run(sandbox(sim(site, "-d", "sh -c " + q(c.cmd + " " + whoson + after)), list, c.extra));
    EXPECT_EQ(r.out, "rc=1\n1\n") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
  // The shim itself works: an errno that means no list hides nobody.
  runresult r = run(sandbox(sim(site, "", shim(EACCES) + " " + whoson + " | tail -n 1"), h));
  EXPECT_EQ(r.out, " <  3 of 20 > //" + std::string(56, '-') + "\n");
  unlink(h.c_str());
}

TEST(FailClosed, GroupNamesAreCleaned) {
  std::string g = tempfile("ev\x1b[31mil\x7f:x:4242:\nplain:x:4243:\n");
  std::string t = tempfile(
      "slots 2\nslot 0\nuser a\ngid 4242\npid 5\ncommand NOOP\n"
      "slot 1\nuser b\ngid 4243\npid 6\ncommand NOOP\n");
  runresult r = run(sandbox(sim(t), "", "--ro-bind " + q(g) + " /etc/group"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n   ev?[31mil?     online: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n   plain          online: "), std::string::npos) << r.out;
  unlink(g.c_str());
  unlink(t.c_str());
}

}  // namespace
