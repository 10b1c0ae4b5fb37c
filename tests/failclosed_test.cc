// End-to-end: the report fails closed: a reader that goes away, a list that
// cannot be read, a group name with control bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

const std::string site = sourcedir + "/examples/site.table";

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

/// Returns whether allocations can be failed by a preloaded shim: not
/// where the sanitizers or valgrind own the allocator.
bool canfailalloc() {
#ifdef WHOSON_SANITIZE
  return false;
#endif
  return !std::getenv("WHOSON_MEMCHECK");
}

TEST(FailClosed, AListThatCannotBeReadShowsNothing) {
  // No output and status 1, and the table left as it was, though the
  // report was its last holder; a FIFO or a device never blocks it.
  std::string h = tempfile("/site/incoming\n"), last = tempfile("/site/incoming");
  std::string locked = tempfile("/site/incoming\n"), fifodir = tempdir();
  std::string fifo = fifodir + "/fifo";
  chmod(locked.c_str(), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string after = "; echo rc=$?; ipcs -m | grep -ci 0x0000dead";
  struct row {
    std::string what, cmd, list, extra;
  };
  std::vector<row> cases = {
      {"ENFILE", shim(ENFILE), h, ""},
      {"EMFILE", shim(EMFILE), h, ""},
      {"ENOMEM", shim(ENOMEM), h, ""},
      {"EIO", "", "", "--symlink /proc/self/mem /ftp-data/misc/telk-hiddendirs.txt"},
      {"mode 000", "", locked, ""},
      {"a FIFO", "", fifo, ""},
      {"/dev/zero", "", "", "--symlink /dev/zero /ftp-data/misc/telk-hiddendirs.txt"},
  };
  if (canfailalloc())  // a last line without a line end, and no memory for it
    cases.push_back({"no memory at the last line", failalloc("520"), last, ""});
  for (const auto& c : cases) {
    std::string cmd = "timeout 10 " + c.cmd + " " + whoson + after;
    runresult r = run(sandbox(sim(site, "-d", "sh -c " + q(cmd)), c.list, c.extra));
    EXPECT_EQ(r.out, "rc=1\n1\n") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
  // The shim itself works: an errno that means no list hides nobody.
  runresult r = run(sandbox(sim(site, "", shim(ENOENT) + " " + whoson + " | tail -n 1"), h));
  EXPECT_EQ(r.out, " <  3 of 20 > //" + std::string(56, '-') + "\n");
  for (const std::string& f : {h, last, locked, fifo})
    unlink(f.c_str());
  rmdir(fifodir.c_str());
}

TEST(FailClosed, TheReasonGoesToSyslog) {
  // A datagram socket at /dev/log, as syslog's: the report sends it one
  // line, of the authpriv facility at error level (<83>).
  std::string d = tempdir(), locked = tempfile("/site/incoming\n");
  chmod(d.c_str(), 0755);
  chmod(locked.c_str(), 0);
  const char listen[] =
      "import socket, subprocess, sys\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
      "s.bind(sys.argv[1])\n"
      "rc = subprocess.call(sys.argv[2:])\n"
      "s.settimeout(5)\n"
      "try:\n"
      "    print(s.recv(4096).decode(errors='replace'))\n"
      "except socket.timeout:\n"
      "    print('nothing logged')\n"
      "print('rc=%d' % rc)\n";
  std::string cmd = sandbox(sim(site), locked, "--bind " + q(d + "/log") + " /dev/log");
  runresult r = run("/usr/bin/python3 -c " + q(listen) + " " + q(d + "/log") + " " + cmd);
  EXPECT_TRUE(r.out.starts_with("<83>")) << r.out;
  EXPECT_NE(r.out.find(" whoson["), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("]: /ftp-data/misc/telk-hiddendirs.txt: Permission denied\nrc=1\n"))
      << r.out;
  unlink(locked.c_str());
  run("rm -rf " + q(d));
}

TEST(FailClosed, OutOfMemoryOnceTheTableIsRead) {
  if (!canfailalloc())
    GTEST_SKIP() << "the sanitizers and valgrind own the allocator";
  std::string pre = failalloc("attached") + " ";
  runresult r = run(sandbox(sim(site, "", pre + whoson), ""));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  for (const char* f : {"json", "prometheus", "html"}) {
    r = run(sandbox(sim(site, "", pre + exporter + " --format " + f), ""));
    EXPECT_EQ(r.status, 1) << f;
    EXPECT_EQ(r.err, "whoson-export: out of memory\n") << f;
  }
}

TEST(FailClosed, AReaderGoneBeforeTheFirstByte) {
  // Standard output a pipe whose reader has already gone: every program
  // and format ends with status 1, the export with a message.
  const char gone[] =
      "import os, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "sys.exit(subprocess.call(sys.argv[1:], stdout=w))\n";
  std::string t = tempfile(bigtable(2000));
  const struct {
    std::string cmd, err;
  } cases[] = {
      {whoson, ""},
      {exporter, "whoson-export: write error: Broken pipe\n"},
      {exporter + " --format prometheus", "whoson-export: write error: Broken pipe\n"},
      {exporter + " --format html", "whoson-export: write error: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    runresult r = run(privateipc(sim(t, "", "/usr/bin/python3 -c " + q(gone) + " " + c.cmd)));
    EXPECT_EQ(r.status, 1) << c.cmd;
    EXPECT_EQ(r.err, c.err) << c.cmd;
  }
  unlink(t.c_str());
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
