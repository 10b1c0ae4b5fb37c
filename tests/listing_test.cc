// End-to-end: entries and the hidden-directory list through the real binaries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/harness.h"

namespace {

/// Returns the report's entries: its output without header and footer.
std::string entries(const std::string& out) {
  size_t p = 0;
  for (int i = 0; i < 9 && p != std::string::npos; i++)
    p = out.find('\n', p) + 1;
  size_t end = out.size();
  for (int i = 0; i < 3 && end != std::string::npos; i++)
    end = out.rfind('\n', end - 1);
  return end == std::string::npos || end + 1 < p ? "" : out.substr(p, end + 1 - p);
}

/// Returns the report's last line.
std::string lastline(const std::string& out) {
  size_t p = out.rfind('\n', out.size() - 2);
  return out.substr(p + 1);
}

/// Returns the first footer line's counts, "DL UL".
std::string transfers(const std::string& out) {
  size_t p = out.rfind("< transfers : ");
  return p == std::string::npos ? "" : out.substr(p + 14, out.find(" >", p) - p - 14);
}

const std::string site = sourcedir + "/examples/site.table";
const std::string traced =
    " [ ] alice      just passing by    Put: some-file.zip (1048576 @ 256.0K)\n"
    "   users          online: 1h 2m      /incoming/music                  \n"
    " [ ] bob        back in five       Idling for 2h 5m\n"
    "   users          online: 1d 1h      /archive                         \n"
    " [*] carol      hello all          Snooping on other users..\n"
    "   ???            online: 1m 1s      /                                \n";

/// Runs the report under onlinesim on table, with the list file hidden.
runresult report(const std::string& table, const std::string& hidden = "") {
  return run(frozen(sandbox(sim(table), hidden)));
}

TEST(Entries, TracedRun) {
  std::string list = tempfile("# The traced run's list, which hides nobody.\n/site/private\n");
  runresult r = report(site, list);
  unlink(list.c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entries(r.out), traced);
  EXPECT_EQ(lastline(r.out), " <  3 of 20 > //" + std::string(56, '-') + "\n");
  EXPECT_EQ(transfers(r.out), " 0 leechers,  1 uploaders");
}

TEST(Entries, WorkedExample) {
  std::string t = tempfile(
      "slot 0\nuser joe\ntagline Just browsing\ngroup staff\nlogin 7507\n"
      "cwd /site/pub/incoming\ncommand SITE WHO\nactivity 1\npid caller\n"
      "slot 1\nuser alice\ntagline Uploading my holiday pictures\ngroup users\n"
      "login 98400\ncwd /site\ncommand STOR report.pdf\nactivity 4\nbytes 2097152\npid 77\n");
  runresult r = report(t);
  EXPECT_EQ(entries(r.out),
            " [*] joe        Just browsing      Snooping on other users..\n"
            "   staff          online: 2h 5m      /pub/incoming                    \n"
            " [ ] alice      Uploading my holid Put: report.pdf (2097152 @ 512.0K)\n"
            "   users          online: 1d 3h      /                                \n");
  EXPECT_EQ(lastline(r.out), " <  2 of  2 > //" + std::string(56, '-') + "\n");
  unlink(t.c_str());
}

TEST(Entries, FullWidthFieldsWithoutNul) {
  std::string t = tempfile("slot 0\npid 9\nuser " + std::string(24, 'u') + "\ntagline " +
                           std::string(64, 't') + "\ncommand " + std::string(512, 'c') + "\ncwd " +
                           std::string(256, 'd') + "\nactivity 2\ngid 4000000\nlogin 0\n");
  runresult r = report(t);
  EXPECT_EQ(entries(r.out), " [ ] uuuuuuuuuu " + std::string(18, 't') + " " +
                                std::string(512, 'c') + "\n   ???            online: 0          " +
                                std::string(33, 'd') + "\n");
  unlink(t.c_str());
}

TEST(Entries, FreeSlotsBetweenUsedOnes) {
  std::string t = tempfile(
      "slots 8\nslot 1\nuser a\npid 5\ncommand RETR x\nbytes 1\n"
      "slot 6\nuser b\npid 6\ncommand NOOP\n");
  runresult r = report(t);
  std::string e = entries(r.out);
  EXPECT_EQ(e.substr(0, 16), " [ ] a          ");
  EXPECT_NE(e.find("\n [ ] b          "), std::string::npos);
  EXPECT_EQ(countlines(e), 4);
  EXPECT_EQ(lastline(r.out), " <  2 of  8 > //" + std::string(56, '-') + "\n");
  EXPECT_EQ(transfers(r.out), " 1 leechers,  0 uploaders");
  unlink(t.c_str());
}

TEST(Hidden, AHiddenUploaderIsNotCounted) {
  std::string h = tempfile("# private\n/site/incoming\n");
  runresult r = report(site, h);
  EXPECT_EQ(entries(r.out), traced.substr(traced.find(" [ ] bob")));
  EXPECT_EQ(lastline(r.out), " <  2 of 20 > //" + std::string(56, '-') + "\n");
  EXPECT_EQ(transfers(r.out), " 0 leechers,  0 uploaders");
  unlink(h.c_str());
}

TEST(Hidden, EachHiddenUserSeesOnlyThemselves) {
  const char* users =
      "slot 0\nuser ann\ncwd /site/priv/a\npid @0\n"
      "slot 1\nuser ben\ncwd /site/PRIV/b\npid @1\n"
      "slot 2\nuser cid\ncwd /site/pub\npid 3\n";
  std::string h = tempfile("/site/priv\n");
  for (int me = 0; me < 2; me++) {
    std::string table = users;
    table.replace(table.find(me == 0 ? "@0" : "@1"), 2, "caller");
    table.replace(table.find(me == 0 ? "@1" : "@0"), 2, "77");
    std::string t = tempfile(table);
    std::string e = entries(report(t, h).out);
    EXPECT_EQ(countlines(e), 4) << e;
    EXPECT_EQ(e.substr(0, 9), me == 0 ? " [*] ann " : " [*] ben ");
    EXPECT_NE(e.find(" [ ] cid "), std::string::npos);
    unlink(t.c_str());
  }
  unlink(h.c_str());
}

TEST(Hidden, FilesThatHideNobody) {
  std::string comments = tempfile("# nothing\n\n#/site\n");
  for (const std::string& h : {std::string(), comments}) {
    runresult r = report(site, h);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entries(r.out), traced) << (h.empty() ? "no file" : h);
  }
  unlink(comments.c_str());
}

TEST(Hidden, EverybodyButTheCaller) {
  std::string h = tempfile("/\r\n");
  runresult r = report(site, h);
  EXPECT_EQ(entries(r.out), traced.substr(traced.find(" [*] carol")));
  EXPECT_EQ(transfers(r.out), " 0 leechers,  0 uploaders");
  unlink(h.c_str());
}

TEST(Hidden, NoMemoryForTheListShowsNothing) {
#ifdef WHOSON_SANITIZE
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  if (std::getenv("WHOSON_MEMCHECK"))
    GTEST_SKIP() << "valgrind needs more address space than the limit";
  std::string lines;
  for (int i = 0; i < 200000; i++)
    lines += "/x\n";
  std::string h = tempfile(lines);
  runresult r = run(sandbox("sh -c " + q("ulimit -v 60000; " + sim(site)), h));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  unlink(h.c_str());
}

}  // namespace
