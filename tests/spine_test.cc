// End-to-end: the report's frame, the table's life and the stand-in server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"

namespace {

const std::string header_captions =
    "    user.grp   /--------------------------------/_\\__//-----------------/\n"
    " -------------//   tagline.online     action.catalog\n"
    "             //---------------------------------------------------------\n";

/// Returns the footer of a report with these counts.
std::string footer(const char* dl, const char* ul, const char* num, const char* total) {
  return std::string(" --------------/              < transfers : ") + dl + " leechers, " + ul +
         " uploaders >\n < " + num + " of " + total + " > //" + std::string(56, '-') + "\n";
}

/// Returns the report's output with the six art lines cut off.
std::string body(const std::string& out) {
  size_t p = 0;
  for (int i = 0; i < 6 && p != std::string::npos; i++)
    p = out.find('\n', p) + 1;
  return out.substr(p);
}

TEST(Spine, NoTable) {
  runresult r = run(privateipc(whoson));
  EXPECT_EQ(r.out, "No one online?\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST(Spine, AttachRefused) {
  if (std::string why = notrealroot(); !why.empty())
    GTEST_SKIP() << why << ": to run the report as another user";
  std::string t = tempfile("slots 3\n"), d = tempdir();
  runresult r = run(
      "unshare -i " +
      sim(t, "-m 0600", "setpriv --reuid=65534 --regid=65534 --clear-groups " + publicwhoson(d)));
  EXPECT_EQ(r.out, "Error: (SHMAT) Failed!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  unlink(t.c_str());
  run("rm -rf " + q(d));
}

TEST(Spine, SlotCountsInTheFooter) {
  // A raw segment size, or a slot count; the footer counts whole slots.
  const struct {
    const char* table;
    const char* total;
  } cases[] = {{"size 1", " 0"},    {"size 879", " 0"}, {"size 880", " 1"}, {"size 1759", " 1"},
               {"size 1760", " 2"}, {"slots 7", " 7"},  {"slots 20", "20"}, {"slots 120", "120"}};
  for (const auto& c : cases) {
    std::string t = tempfile(std::string(c.table) + "\n");
    runresult r = run(privateipc(sim(t)));
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(countlines(r.out), 11) << c.table;
    EXPECT_EQ(body(r.out), header_captions + footer(" 0", " 0", " 0", c.total)) << c.table;
    unlink(t.c_str());
  }
}

TEST(Spine, ArgumentsChangeNothing) {
  std::string t = sourcedir + "/examples/site.table";
  runresult plain = run(frozen(privateipc(sim(t))));
  runresult args = run(frozen(privateipc(sim(t, "", whoson + " -h --help x '' -"))));
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(args.status, 0);
  EXPECT_EQ(args.out, plain.out);
  EXPECT_EQ(args.err, "");
}

TEST(Spine, TheLastHolderRemovesTheTable) {
  std::string t = tempfile("slots 2\n");
  runresult r = run(privateipc(sim(t, "-d", "sh -c " + q(whoson + "; echo rc=$?; " + whoson))));
  EXPECT_TRUE(r.out.ends_with("-\nrc=0\nNo one online?\n")) << r.out;
  EXPECT_EQ(countlines(r.out), 13);
  EXPECT_EQ(r.status, 1);
  unlink(t.c_str());
}

TEST(Spine, ATableTheServerHoldsStays) {
  std::string t = tempfile("slots 2\n");
  runresult r = run(privateipc(sim(t, "", "sh -c " + q(whoson + " >/dev/null; " + whoson))));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(countlines(r.out), 11);
  EXPECT_EQ(body(r.out), header_captions + footer(" 0", " 0", " 0", " 2"));
  unlink(t.c_str());
}

TEST(Spine, FailedWriteExitsOne) {
  std::string t = tempfile("slots 2\n");
  runresult r =
      run(privateipc(sim(t, "-d", "sh -c " + q(whoson + " >/dev/full; echo rc=$?; " + whoson))));
  EXPECT_EQ(r.out, "rc=1\nNo one online?\n");
  EXPECT_EQ(r.err, "");
  unlink(t.c_str());
}

TEST(Sim, PassesTheCommandsStatus) {
  std::string t = tempfile("slots 1\n");
  EXPECT_EQ(run(privateipc(sim(t, "", "sh -c 'exit 7'"))).status, 7);
  runresult r = run(privateipc("sh -c " + q(sim(t, "", "/no/such/command") +
                                            "; echo rc=$?; ipcs -m | grep -ci 0x0000dead")));
  EXPECT_EQ(r.out, "rc=127\n0\n");
  EXPECT_NE(r.err.find("onlinesim: cannot run /no/such/command"), std::string::npos);
  unlink(t.c_str());
}

TEST(Sim, BadInputLeavesNothing) {
  const struct {
    std::string table, opts, err;
  } cases[] = {
      {"slot 0\nuser " + std::string(30, 'x') + "\n", "", ":2: text of 30 bytes, field holds 24\n"},
      {"slots 2\nslot 5\n", "", ":2: slot 5 lies beyond the table's 2 slots\n"},
      {"slot 0\nwho knows\n", "", ":2: unknown key \"who\"\n"},
      {"slots 1\n", "-m 999", "-m 999: a mode is octal, 0 to 777, as in 644\n"},
  };
  for (const auto& c : cases) {
    std::string t = tempfile(c.table);
    runresult r = run(privateipc(
        "sh -c " + q(sim(t, c.opts, "true") + "; echo rc=$?; ipcs -m | grep -ci 0x0000dead")));
    EXPECT_EQ(r.out, "rc=2\n0\n") << c.table;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("onlinesim: ", 0), 0u) << r.err;
    unlink(t.c_str());
  }
  runresult r = run(privateipc(onlinesim + " /no/such/table"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "onlinesim: cannot read /no/such/table: No such file or directory\n");
  r = run(privateipc(onlinesim + " /tmp"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "onlinesim: cannot read /tmp: Is a directory\n");
  EXPECT_EQ(run(onlinesim).status, 2);
}

TEST(Sim, ASignalIsPassedToTheCommand) {
  // The command gets the signal and ends; then the table goes and the
  // stand-in ends by that signal too.
  std::string t = tempfile("slots 1\n");
  for (const char* sig : {"TERM", "INT"}) {
    std::string script = onlinesim + " " + q(t) + " -- sh -c 'trap \"echo got; exit 3\" " + sig +
                         "; echo ready; while :; do sleep 0.05; done' & s=$!; sleep 0.5; kill -" +
                         sig + " $s; wait $s; echo rc=$?; ipcs -m | grep -ci 0x0000dead";
    runresult r = run(privateipc("sh -c " + q(script)));
    std::string rc = sig == std::string("TERM") ? "143" : "130";
    EXPECT_EQ(r.out, "ready\ngot\nrc=" + rc + "\n0\n") << sig;
  }
  unlink(t.c_str());
}

TEST(Sim, RefusesAnExistingTable) {
  std::string t = tempfile("slots 3\n");
  runresult r =
      run(privateipc(sim(t, "", "sh -c " + q(sim(t, "", "true") + "; echo rc=$?; " + whoson))));
  EXPECT_EQ(r.err, "onlinesim: an online table already exists under key 0xdead; not touching it\n");
  EXPECT_EQ(r.out.substr(0, 5), "rc=2\n");
  EXPECT_EQ(body(r.out.substr(5)), header_captions + footer(" 0", " 0", " 0", " 3"));
  unlink(t.c_str());
}

TEST(Sim, HoldsUntilSignalled) {
  std::string t = tempfile("slots 4\n");
  std::string script = onlinesim + " " + q(t) +
                       " & p=$!; "
                       "while ! ipcs -m | grep -qi 0x0000dead; do sleep 0.05; done; " +
                       whoson + " | tail -n 1; kill -TERM $p; wait $p; echo rc=$?; " + whoson;
  runresult r = run(privateipc("sh -c " + q(script)));
  EXPECT_EQ(r.out, " <  0 of  4 > //" + std::string(56, '-') + "\nrc=0\nNo one online?\n");
  unlink(t.c_str());
}

}  // namespace
