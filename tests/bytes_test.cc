// End-to-end: every reading takes the hidden list as its bytes. A change
// that leaves the stamps as they were is seen at the next reading; a list
// being written is never taken half; a list named by --hidden-list must
// be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

const std::string top = TOP_BIN, server = EXPORTER_BIN;

// shownme is never hidden; alpha, bravo and charlie are as the lists say.
const char table[] =
    "slots 4\n"
    "slot 0\nuser shownme\ncommand NOOP\ncwd /site/pub\npid 100\n"
    "slot 1\nuser alpha\ncommand NOOP\ncwd /site/alpha/x\npid 101\n"
    "slot 2\nuser bravo\ncommand NOOP\ncwd /site/bravo/x\npid 102\n"
    "slot 3\nuser charlie\ncommand NOOP\ncwd /site/charlie\npid 103\n";

/// What every script below starts with: the programs, the table served
/// by onlinesim in the background, and helpers to wait for the exporter
/// and to read its count of hidden sessions.
const char prelude[] =
    "d=$1; t=$2; sim=$3; ex=$4; top=$5; exp=$6\n"
    "\"$sim\" \"$t\" & s=$!\n"
    "for i in $(seq 100); do ipcs -m | grep -q 0x0000dead && break; sleep 0.02; done\n"
    "up() { for i in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:9788/ && return;"
    " sleep 0.05; done; }\n"
    "hidden() { curl -sf http://127.0.0.1:9788/metrics | sed -n 's/^whoson_hidden_sessions //p'; "
    "}\n"
    "serve() { \"$ex\" --web.listen-address=127.0.0.1:9788 --sample.interval=1h"
    " --hidden-list=$d/list 2>$d/ex.err & e=$!; up; }\n";

/// Runs script after the prelude in user, IPC, mount and network
/// namespaces of its own, the loopback up, with dir as $d and args as $7
/// on.
runresult inns(const std::string& script, const std::string& dir, const std::string& args = "") {
  std::string t = tempfile(table);
  runresult r =
      run("timeout 60 unshare -r -i -n -m sh -c 'ip link set lo up && exec \"$@\"' x"
          " sh -c " +
          q(std::string(prelude) + script) + " sh " + q(dir) + " " + q(t) + " " + onlinesim + " " +
          server + " " + top + " " + exportbin + " " + args);
  unlink(t.c_str());
  return r;
}

/// Returns the lines of text.
std::vector<std::string> linesof(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

TEST(ListBytes, AChangeThroughAMappingIsSeenAtTheNextReading) {
  // The list mapped and dirtied, aged two seconds, then changed through
  // the mapping so that bravo is hidden where alpha was: the stamps stay
  // (on tmpfs always; on a disk's file system until writeback), and the
  // exporter's next scrape and whoson-top -b's next refreshes hide bravo.
  const char mapper[] =
      "import mmap, os, sys, time\n"
      "path, ready = sys.argv[1:3]\n"
      "fd = os.open(path, os.O_RDWR)\n"
      "m = mmap.mmap(fd, 0)\n"
      "m[0:1] = m[0:1]\n"
      "time.sleep(2)\n"
      "before = os.stat(path)\n"
      "open(ready, 'w').close()\n"
      "while not os.path.exists(ready + '.go'):\n"
      "    time.sleep(0.01)\n"
      "m[0:12] = b'/site/bravo\\n'\n"
      "after = os.stat(path)\n"
      "same = (before.st_mtime_ns, before.st_ctime_ns) == (after.st_mtime_ns, after.st_ctime_ns)\n"
      "print('stamps', 'unchanged' if same else 'moved', flush=True)\n"
      "open(ready + '.done', 'w').close()\n"
      "time.sleep(5)\n";
  const std::string script = std::string("[ -n \"$7\" ] && mount -t tmpfs tmpfs $d\n") +
                             "printf '/site/alpha\\n' >$d/list\n"
                             "/usr/bin/python3 -c \"$8\" $d/list $d/ready & m=$!\n"
                             "serve\n"
                             "\"$top\" -b -d 0.2 --hidden-list=$d/list >$d/top.out 2>&1 & p=$!\n"
                             "while [ ! -e $d/ready ]; do sleep 0.05; done\n"
                             "echo \"before $(hidden)\"\n"
                             "touch $d/ready.go\n"
                             "while [ ! -e $d/ready.done ]; do sleep 0.02; done\n"
                             "n=$(wc -l <$d/top.out)\n"
                             "echo \"after $(hidden)\"\n"
                             "sleep 1.2\n"
                             "tail -n +$((n + 2)) $d/top.out >$d/top.after\n"
                             "echo \"refreshes $(wc -l <$d/top.after)"
                             " bravo $(grep -c bravo $d/top.after)\"\n"
                             "kill $e $p $m $s; wait\n";
  const struct {
    const char* where;
    bool tmpfs;
  } cases[] = {{"tmpfs", true}, {"the build's file system", false}};
  for (const auto& c : cases) {
    std::string d = c.tmpfs ? tempdir() : BUILD_DIR + std::string("/bytes-test");
    run("rm -rf " + q(d) + " && mkdir -p " + q(d));
    runresult r = inns(script, d, std::string(c.tmpfs ? "tmpfs" : "''") + " " + q(mapper));
    std::vector<std::string> lines = linesof(r.out);
    ASSERT_EQ(lines.size(), 4u) << c.where << ": " << r.out << r.err;
    EXPECT_EQ(lines[0], "before 1") << c.where;
    if (c.tmpfs) {
      EXPECT_EQ(lines[1], "stamps unchanged") << c.where;
    }
    EXPECT_EQ(lines[2], "after 2") << c.where << ": alpha's list beside bravo's until it holds";
    int refreshes = 0, bravo = -1;
    ASSERT_EQ(std::sscanf(lines[3].c_str(), "refreshes %d bravo %d", &refreshes, &bravo), 2);
    EXPECT_GE(refreshes, 2) << c.where;
    EXPECT_EQ(bravo, 0) << c.where;
    run("rm -rf " + q(d));
  }
}

TEST(ListBytes, ALongRunningReaderNeverTakesAListHalf) {
  // The exporter scraped and whoson-top -b refreshed every tenth of a
  // second while the list that hides alpha and bravo is written: truncated
  // and written again in a loop, the same entries; then by a slow writer
  // that writes half of a list that hides charlie too, pauses three
  // seconds, and writes the rest. No reading hides fewer than the whole
  // list did; once the new list has held, it hides all three.
  const struct {
    const char* what;
    const char* writer;  // run in the background, $d/list its file
    int after;           // what the exporter hides once it is done
  } cases[] = {
      {"truncated and written in a loop",
       "end=$(($(date +%s) + 3)); while [ $(date +%s) -lt $end ]; do\n"
       "  for i in $(seq 200); do printf '/site/alpha\\n/site/bravo\\n' >$d/list; done\n"
       "done",
       2},
      {"half, a pause of three seconds, the rest",
       "{ printf '/site/charlie\\n/site/de'; sleep 3; printf 'lta\\n/site/bravo\\n/site/alpha\\n'; "
       "}"
       " >$d/list",
       3},
  };
  for (const auto& c : cases) {
    std::string d = tempdir();
    const std::string script =
        "printf '/site/alpha\\n/site/bravo\\n' >$d/list\n"
        "serve; hidden >/dev/null\n"
        "\"$top\" -b -d 0.1 --hidden-list=$d/list >$d/top.out 2>&1 & p=$!\n"
        "while [ ! -s $d/top.out ]; do sleep 0.02; done\n"
        "d=$d sh -c \"$7\" & w=$!\n"
        "n=0; low=0\n"
        "while kill -0 $w 2>/dev/null; do\n"
        "  h=$(hidden); n=$((n + 1)); [ \"${h:-0}\" -ge 2 ] || low=$((low + 1)); sleep 0.1\n"
        "done\n"
        "sleep 1.3; hidden >/dev/null; sleep 0.2\n"
        "echo \"scrapes $n low $low after $(hidden)\"\n"
        "kill $e $p $s; wait\n"
        "echo \"refreshes $(wc -l <$d/top.out) shown $(grep -c -e alpha -e bravo $d/top.out)\"\n";
    runresult r = inns(script, d, q(c.writer));
    int scrapes = 0, low = -1, after = 0, refreshes = 0, shown = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "scrapes %d low %d after %d\nrefreshes %d shown %d",
                          &scrapes, &low, &after, &refreshes, &shown),
              5)
        << c.what << ": " << r.out << r.err;
    EXPECT_GE(scrapes, 5) << c.what;
    EXPECT_EQ(low, 0) << c.what << ": scrapes that hid fewer than the whole list";
    EXPECT_EQ(after, c.after) << c.what << ": " << r.out;
    EXPECT_GE(refreshes, 5) << c.what;
    EXPECT_EQ(shown, 0) << c.what << ": refreshes that showed alpha or bravo";
    run("rm -rf " + q(d));
  }
}

TEST(ListBytes, AOneShotReaderWaitsForTheBytesOrFailsClosed) {
  // A writer that writes the list a byte every two milliseconds, alpha's
  // entry last, and the one-shot readers (the report, whoson-export,
  // whoson-top -b -n 1) started while it is mid-way, on the fixed path:
  // each either waits until two reads agree or fails closed, and none
  // shows alpha. A writer that was held up for a tenth of a second (a
  // loaded machine) leaves a round that proves nothing; it is run again.
  const char writer[] =
      "import os, sys, time\n"
      "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)\n"
      "data = b'# a comment that pads the list out\\n' * 12 + b'/site/alpha\\n'\n"
      "gap, last = 0, time.monotonic()\n"
      "for i in range(len(data)):\n"
      "    os.write(fd, data[i:i + 1])\n"
      "    now = time.monotonic()\n"
      "    gap, last = max(gap, now - last), now\n"
      "    time.sleep(0.002)\n"
      "print('gap %d' % (gap * 1000))\n";
  const std::string script =
      "w=$1; e=$2; t=$3; py=$4; l=$5; d=$6\n"
      "/usr/bin/python3 -c \"$py\" $l >$d/gap & p=$!\n"
      "sleep 0.3\n"
      "\"$w\" >$d/report.out 2>&1 & a=$!\n"
      "\"$e\" --format html >$d/html.out 2>&1 & b=$!\n"
      "\"$t\" -b -n 1 >$d/top.out 2>&1 & c=$!\n"
      "wait $a $b $c $p\n"
      "cat $d/gap; cat $d/*.out | grep -c alpha\n";
  std::string d = tempdir(), list = tempfile("/site/alpha\n");
  int shown = -1, gap = 0;
  for (int round = 0; round < 3; round++) {
    std::string cmd = "sh -c " + q(script) + " sh " + whosonbin + " " + exportbin + " " + top +
                      " " + q(writer) + " " + q(list) + " " + q(d);
    runresult r = run("timeout 60 " + sandbox(sim(tempfile(table), "", cmd), list));
    ASSERT_EQ(std::sscanf(r.out.c_str(), "gap %d\n%d", &gap, &shown), 2) << r.out << r.err;
    if (gap < 100)
      break;
  }
  EXPECT_LT(gap, 100) << "the writer was held up in every round";
  EXPECT_EQ(shown, 0) << slurp(d + "/report.out") << slurp(d + "/html.out")
                      << slurp(d + "/top.out");
  unlink(list.c_str());
  run("rm -rf " + q(d));
}

TEST(ListBytes, EveryReadingOpensTheList) {
  // Opens of the list counted by a preloaded shim: ten scrapes of the
  // exporter, ten refreshes of whoson-top -b, the list unchanged between
  // them, open it ten times at least, so that a network filesystem
  // revalidates it at each.
  const struct {
    const char* reader;
    const char* readings;
  } cases[] = {
      {"exporter", "serve; for i in $(seq 10); do hidden >/dev/null; done; kill $e; wait $e"},
      {"whoson-top -b", "\"$top\" -b -n 10 -d 0.1 --hidden-list=$d/list >/dev/null"},
  };
  for (const auto& c : cases) {
    std::string d = tempdir();
    const std::string script = std::string("printf '/site/alpha\\n' >$d/list\n") +
                               "export WHOSON_COUNT_OPENS=$d/list WHOSON_OPEN_LOG=$d/opens"
                               " LD_PRELOAD=" OPENSHIM "\n" +
                               c.readings +
                               "\nunset LD_PRELOAD; kill $s; wait $s\n"
                               "wc -l <$d/opens\n";
    runresult r = inns(script, d);
    int opens = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%d", &opens), 1) << c.reader << ": " << r.out << r.err;
    EXPECT_GE(opens, 10) << c.reader;
    run("rm -rf " + q(d));
  }
}

TEST(ListBytes, AListNamedOnTheCommandLineMustBeThere) {
  // Every companion and the exporter, each with a --hidden-list one letter
  // short of the real file: each fails closed and says so; at the fixed
  // path, a missing list is still no list.
  std::string d = tempdir();
  const std::string miss = d + "/hiddendir.txt";
  const std::string why = miss + ": named by --hidden-list but missing";
  const struct {
    const char* reader;
    std::string cmd;  // its status, output and errors go to $d/out
    std::string err;  // "" where the message goes elsewhere
  } cases[] = {
      {"json", "\"$exp\" --hidden-list=" + miss, "whoson-export: " + why + "\n"},
      {"prometheus", "\"$exp\" --format prometheus --hidden-list=" + miss,
       "whoson-export: " + why + "\n"},
      {"html", "\"$exp\" --format html --hidden-list=" + miss, "whoson-export: " + why + "\n"},
      {"batch", "\"$top\" -b -n 1 --hidden-list=" + miss, "whoson-top: " + why + "\n"},
      {"screen",
       "TERM=xterm COLUMNS=200 LINES=40 script -qec \"$top -n 1 -d 0.1 --hidden-list=" + miss +
           "\" /dev/null </dev/null",
       ""},
      {"exporter",
       "\"$ex\" --web.listen-address=127.0.0.1:9788 --hidden-list=" + miss +
           " & e=$!; up; curl -sf http://127.0.0.1:9788/metrics | grep -e '^whoson_up'"
           " -e shownme -e '^whoson_sessions'; kill $e; wait $e",
       ""},
  };
  for (const auto& c : cases) {
    runresult r = inns("{ " + c.cmd + "; } >$d/out 2>$d/err; echo $?; kill $s; wait $s", d);
    std::string out = slurp(d + "/out"), err = slurp(d + "/err");
    EXPECT_EQ(out.find("shownme"), std::string::npos) << c.reader << ": " << out;
    if (std::string(c.reader) == "exporter") {
      EXPECT_EQ(out, "whoson_up 0\n") << c.reader;
      EXPECT_NE(err.find("level=WARN msg=\"" + why + "\"\n"), std::string::npos)
          << c.reader << ": " << err;
    } else if (std::string(c.reader) == "screen") {
      EXPECT_NE(out.find("named by --hidden-list but missing"), std::string::npos)
          << c.reader << ": " << out;
    } else {
      EXPECT_EQ(r.out, "1\n") << c.reader;
      EXPECT_EQ(err, c.err) << c.reader;
    }
  }
  // No list at the fixed path, and none named: nobody is hidden.
  runresult r = run(sandbox(sim(tempfile(table), "", exportbin + " --format html"), ""));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("alpha"), std::string::npos);
  run("rm -rf " + q(d));
}

}  // namespace
