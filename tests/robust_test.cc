// End-to-end: a table rewritten while the report reads it, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

/// Returns the lines of s.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

/// Checks a report's frame and counts; returns the entries shown.
int checkreport(const std::string& out, const std::string& what) {
  std::vector<std::string> l = lines(out);
  int num = -1, total = -1, dl = -1, ul = -1;
  if (l.size() < 11 || std::sscanf(l.back().c_str(), " < %d of %d > //", &num, &total) != 2 ||
      std::sscanf(l[l.size() - 2].c_str(),
                  " --------------/ < transfers : %d leechers, %d uploaders >", &dl, &ul) != 2) {
    ADD_FAILURE() << what << ": no footer in\n" << out;
    return -1;
  }
  EXPECT_EQ(l.size(), 9u + 2 * num + 2) << what;
  EXPECT_EQ(countlines(out), static_cast<int>(l.size())) << what;
  int puts = 0, gets = 0;
  for (size_t i = 9; i + 2 < l.size(); i += 2) {
    EXPECT_GE(l[i].size(), 35u) << what;
    EXPECT_EQ(l[i + 1].size(), 70u) << what;
    puts += l[i].compare(35, 5, "Put: ") == 0;
    gets += l[i].compare(35, 5, "Get: ") == 0;
  }
  EXPECT_EQ(ul, puts) << what;
  EXPECT_EQ(dl, gets) << what;
  return num;
}

TEST(Stress, ReportsWhileTheTableIsRewritten) {
  const int runs = std::getenv("WHOSON_MEMCHECK") ? 40 : 500;  // memcheck is slow
  std::string dir = tempfile("");
  unlink(dir.c_str());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string t = tempfile("slots 40\n");
  std::string loop = "i=0; while [ $i -lt " + std::to_string(runs) + " ]; do " + whoson + " >" +
                     q(dir) + "/$i.out 2>" + q(dir) + "/$i.err; echo $? >" + q(dir) +
                     "/$i.rc; i=$((i+1)); done";
  runresult r = run(privateipc(sim(t, "-c", "sh -c " + q(loop))));
  ASSERT_EQ(r.status, 0) << r.err;
  int shown = 0;
  for (int i = 0; i < runs; i++) {
    std::string p = dir + "/" + std::to_string(i);
    EXPECT_EQ(slurp(p + ".rc"), "0\n") << i;
    EXPECT_EQ(slurp(p + ".err"), "") << i;
    shown += checkreport(slurp(p + ".out"), "run " + std::to_string(i));
    unlink((p + ".rc").c_str());
    unlink((p + ".err").c_str());
    unlink((p + ".out").c_str());
  }
  // The writer really filled slots. Under memcheck nearly every slot
  // changes while it is read, and a slot that changes is not shown.
  if (!std::getenv("WHOSON_MEMCHECK")) {
    EXPECT_GT(shown, runs);
  }
  rmdir(dir.c_str());
  unlink(t.c_str());
}

TEST(BadInput, TableRemovedWhileAttached) {
  std::string t = tempfile("slots 3\nslot 1\nuser a\npid 5\ncommand NOOP\n");
  std::string shim = std::string(RMIDSHIM);
  runresult r = run(privateipc(
      sim(t, "", "sh -c " + q("LD_PRELOAD=" + shim + " " + whoson + "; echo rc=$?; " + whoson))));
  std::string report = r.out.substr(0, r.out.find("rc="));
  EXPECT_EQ(checkreport(report, "removed"), 1);
  EXPECT_TRUE(r.out.ends_with("rc=0\nNo one online?\n")) << r.out;
  EXPECT_EQ(r.err, "");
  unlink(t.c_str());
}

TEST(BadInput, SegmentsOfOddSizes) {
  const struct {
    int size;
    const char* footer;
  } cases[] = {{2647, " <  1 of  3 > //"}, {880 * 5 + 879, " <  1 of  5 > //"}};
  for (const auto& c : cases) {
    std::string t = tempfile("size " + std::to_string(c.size) + "\nslot 2\nuser a\npid 5\n");
    runresult r = run(privateipc(sim(t)));
    EXPECT_EQ(checkreport(r.out, std::to_string(c.size)), 1);
    EXPECT_EQ(lines(r.out).back().substr(0, 16), c.footer);
    unlink(t.c_str());
  }
}

TEST(BadInput, ATableTooLargeIsRefused) {
  // 1,048,577 slots, one beyond the bound, never written: every reader
  // refuses it as no table, and the report leaves it in place.
  const std::string top = TOP_BIN, server = EXPORTER_BIN;
  std::string t = tempfile("size " + std::to_string(880 * 1048577) + "\n");
  const std::string script =
      "w=$1; e=$2; top=$3; ex=$4; o=$(mktemp)\n"
      "\"$w\"; echo rc=$?\n"
      "for f in json prometheus html; do\n"
      "  \"$e\" --format $f >$o 2>&1; echo rc=$?\n"
      "  grep -e ^whoson_up -e ^whoson-export -e unavailable $o\n"
      "done\n"
      "rm $o\n"
      "\"$top\" -b -n 1 2>&1; echo rc=$?\n"
      "TERM=xterm COLUMNS=240 script -qec \"$top -n 1 -d 0.1\" /dev/null </dev/null |"
      " grep -o 'Refused the online table[^.]*' | head -n 1\n"
      "\"$ex\" --web.listen-address=127.0.0.1:9788 --sample.interval=1h 2>&1 &\n"
      "for i in $(seq 100); do curl -sf http://127.0.0.1:9788/metrics | grep '^whoson_up' && break;"
      " sleep 0.05; done\n"
      "kill $!; wait $!\n"
      "ipcs -m | grep -c 0x0000dead\n";
  std::string cmd =
      "sh -c " + q(script) + " sh " + whosonbin + " " + exportbin + " " + top + " " + server;
  runresult r = run("timeout 60 unshare -r -i -n sh -c 'ip link set lo up && exec \"$@\"' x " +
                    sim(t, "-d", cmd));
  const std::string why =
      "refused the online table: its segment of 922747760 bytes is over the limit of 1048576 "
      "slots (922746880 bytes)";
  const std::string want =
      "Error: (SHMAT) Failed!\nrc=1\n"
      "rc=1\nwhoson-export: " +
      why +
      "\n"
      "rc=1\nwhoson_up 0\nwhoson-export: " +
      why +
      "\n"
      "rc=1\n<p class=\"empty\">The list of who is online is unavailable "
      "right now.</p>\nwhoson-export: " +
      why + "\n";
  EXPECT_TRUE(r.out.starts_with(want)) << r.out;
  EXPECT_NE(r.out.find("whoson-top: " + why + "\nrc=1\nR" + why.substr(1) + "\n"), r.out.npos)
      << r.out;
  // The exporter's log line, in logfmt: level, then the words as msg.
  EXPECT_NE(r.out.find(" level=WARN msg=\"" + why + "\"\nwhoson_up 0\n"), r.out.npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n1\n")) << r.out;  // the table is still there
  unlink(t.c_str());
}

TEST(BadInput, EverySlotInUse) {
  std::string table = "slots 25\n";
  for (int i = 0; i < 25; i++)
    table += "slot " + std::to_string(i) + "\nuser u" + std::to_string(i) + "\npid " +
             std::to_string(100 + i) + "\ncommand " + (i % 2 ? "STOR f" : "RETR f") +
             "\nbytes 10\n";
  std::string t = tempfile(table);
  runresult r = run(privateipc(sim(t)));
  EXPECT_EQ(checkreport(r.out, "full"), 25);
  EXPECT_EQ(lines(r.out).back().substr(0, 16), " < 25 of 25 > //");
  EXPECT_EQ(lines(r.out)[lines(r.out).size() - 2].substr(44), "13 leechers, 12 uploaders >");
  unlink(t.c_str());
}

TEST(BadInput, HiddenFiles) {
  std::string binary;
  for (int i = 0; i < 4096; i++)
    binary += static_cast<char>(i % 2 ? 0x80 + i % 128 : i % 10);  // no line feeds
  std::string huge = std::string(299 * 3507, 'x') + "/site/archive\n";
  const struct {
    std::string text;
    int shown;  // -1: no report, for a list with a NUL is no text list
  } cases[] = {
      {binary, -1},
      {std::string(1 << 20, 'x'), 3},
      {huge, 2},
      {std::string("/site/arch\0ive junk\n", 20), -1},
      {std::string("\0/site\n", 7), -1},
  };
  for (const auto& c : cases) {
    std::string h = tempfile(c.text);
    runresult r = run(sandbox(sim(sourcedir + "/examples/site.table"), h));
    EXPECT_EQ(r.status, c.shown < 0 ? 1 : 0);
    EXPECT_EQ(r.err, "");
    if (c.shown < 0) {
      EXPECT_EQ(r.out, "") << c.text.substr(0, 40);
    } else {
      EXPECT_EQ(checkreport(r.out, "hidden file"), c.shown) << c.text.substr(0, 40);
    }
    unlink(h.c_str());
  }
}

}  // namespace
