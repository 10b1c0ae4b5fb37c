// End-to-end: whoson-export's JSON and metrics through the real binaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/harness.h"
#include "version.h"

namespace {

using json = nlohmann::json;

// Every kind of slot, at the frozen clock: an upload, a download, an
// idler, a snooper, a command, a free slot (3), a hidden user, a user name
// that is not UTF-8 and a tagline with an escape byte.
const char table[] =
    "slots 9\n"
    "slot 0\nuser alice\ntagline up\\x1b[2J\ngroup users\ncommand STOR a.zip\\r\\n\n"
    "cwd /site/incoming\nlogin 3723\nactivity 4.5\nbytes 1048576\npid 100\n"
    "slot 1\nuser bob\ngid 4000000\ncommand RETR b.iso\\r\\ncwd /site/pub\nactivity 2\n"
    "bytes 2048\npid 101\n"
    "slot 2\nuser carol\ncommand NOOP\ncwd /site\nactivity 600\npid 102\n"
    "slot 4\nuser dave\ncommand site WHO\ncwd /site\nactivity 1\npid 103\n"
    "slot 5\nuser erin\ncommand LIST  -la\ncwd /site\nactivity 1\npid 104\n"
    "slot 6\nuser frank\ncommand NOOP\ncwd /site/Private/x\nactivity 1\npid 105\n"
    "slot 7\nuser g\\xe9rard\\xff\ncommand NOOP\ncwd /site\nactivity 1\npid 106\n"
    "slot 8\nuser \\x7f\\x01\ncommand APPE\ncwd /site\nactivity 1\npid 107\n";

/// Runs the export with args on table in a sandbox with a hidden list.
runresult exportrun(const std::string& args, const std::string& opts = "") {
  std::string t = tempfile(table), h = tempfile("/site/private\n");
  runresult r = run(frozen(sandbox(sim(t, opts, exporter + " " + args), h)));
  unlink(t.c_str());
  unlink(h.c_str());
  return r;
}

TEST(Export, JsonFieldByField) {
  runresult r = exportrun("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(r.out.ends_with("]}\n"));
  json j = json::parse(r.out);
  EXPECT_EQ(j["time"], frozenat);
  EXPECT_EQ(j["slots"], 9);
  ASSERT_EQ(j["sessions"].size(), 8u);
  const json& up = j["sessions"][0];
  EXPECT_EQ(up["slot"], 0);
  EXPECT_EQ(up["pid"], 100);
  EXPECT_EQ(up["user"], "alice");
  EXPECT_EQ(up["group"], "users");
  EXPECT_EQ(up["tagline"], "up\x1b[2J");
  EXPECT_EQ(up["directory"], "/site/incoming");
  EXPECT_EQ(up["command"], "STOR a.zip\r\n");
  EXPECT_EQ(up["login_time"], frozenat - 3723);
  EXPECT_EQ(up["activity_time"], frozenat - 4.5);
  EXPECT_EQ(up["action"], "upload");
  EXPECT_EQ(up["file"], "a.zip");
  EXPECT_EQ(up["bytes"], 1048576);
  EXPECT_EQ(up["bytes_per_second"], 1048576 / 4.5);
  EXPECT_EQ(up["hidden"], false);
  const json& down = j["sessions"][1];
  EXPECT_EQ(down["group"], nullptr);
  EXPECT_EQ(down["gid"], 4000000);
  EXPECT_EQ(down["action"], "download");
  EXPECT_EQ(down["bytes_per_second"], 1024.0);
  const struct {
    int at, slot;
    const char* action;
    bool hidden;
  } rest[] = {{2, 2, "idle", false},   {3, 4, "snooping", false}, {4, 5, "command", false},
              {5, 6, "command", true}, {6, 7, "command", false},  {7, 8, "idle", false}};
  for (const auto& c : rest) {
    const json& s = j["sessions"][c.at];
    EXPECT_EQ(s["slot"], c.slot);
    EXPECT_EQ(s["action"], c.action) << c.slot;
    EXPECT_EQ(s["hidden"], c.hidden) << c.slot;
    EXPECT_EQ(s["file"], nullptr) << c.slot;
    EXPECT_EQ(s["bytes"], nullptr) << c.slot;
    EXPECT_EQ(s["bytes_per_second"], nullptr) << c.slot;
  }
  EXPECT_EQ(j["sessions"][6]["user"], "g\xef\xbf\xbdrard\xef\xbf\xbd");  // U+FFFD
  EXPECT_EQ(j["sessions"][7]["user"], "\x7f\x01");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // escaped, never raw
  EXPECT_NE(r.out.find("up\\u001b[2J"), std::string::npos);
}

TEST(Export, PrometheusReadByARealParser) {
  runresult r = exportrun("--format=prometheus");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string m = tempfile(r.out);
  const char script[] =
      "import sys\n"  // Debian's python3-prometheus-client

      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for f in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "    for s in f.samples:\n"
      "        print(f.type, s.name, ','.join(f'{k}={v}' for k, v in sorted(s.labels.items())),"
      " round(s.value, 3))\n";
  runresult p = run("/usr/bin/python3 -c " + q(script) + " " + q(m));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out,
            "gauge whoson_up  1.0\n"
            "gauge whoson_build_info version=" WHOSON_VERSION
            " 1.0\n"
            "gauge whoson_slots  9.0\n"
            "gauge whoson_sessions action=upload 1.0\n"
            "gauge whoson_sessions action=download 1.0\n"
            "gauge whoson_sessions action=idle 2.0\n"
            "gauge whoson_sessions action=snooping 1.0\n"
            "gauge whoson_sessions action=command 3.0\n"
            "gauge whoson_hidden_sessions  1.0\n"
            "gauge whoson_transfer_bytes_per_second direction=upload 233016.889\n"
            "gauge whoson_transfer_bytes_per_second direction=download 1024.0\n");
  unlink(m.c_str());
}

TEST(Export, NoTableIsAReading) {
  runresult j = run(frozen(privateipc(exporter)));
  EXPECT_EQ(j.status, 0);
  EXPECT_EQ(j.out,
            "{\"time\": " + std::to_string(frozenat) + ", \"slots\": 0, \"sessions\": []}\n");
  EXPECT_EQ(j.err, "");
  // Metrics without a table say so, and carry no table family.
  runresult p = run(privateipc(exporter + " --format prometheus"));
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out,
            "# HELP whoson_up Whether the online table was attached and read.\n"
            "# TYPE whoson_up gauge\n"
            "whoson_up 0\n"
            "# HELP whoson_build_info The version of whoson that made the reading.\n"
            "# TYPE whoson_build_info gauge\n"
            "whoson_build_info{version=\"" WHOSON_VERSION "\"} 1\n");
}

TEST(Export, RefusedAttach) {
  if (std::string why = notrealroot(); !why.empty())
    GTEST_SKIP() << why << ": to run the export as another user";
  std::string t = tempfile("slots 3\n"), d = tempdir();
  runresult r = run("unshare -i " + sim(t, "-m 0600",
                                        "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                            publiccopy(exportbin, d)));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "whoson-export: cannot attach the online table: Permission denied\n");
  unlink(t.c_str());
  run("rm -rf " + q(d));
}

TEST(Export, AListThatCannotBeReadIsAnError) {
  std::string t = tempfile(table);
  runresult r = run(sandbox(sim(t, "", exporter), "",
                            "--symlink /proc/self/mem /ftp-data/misc/telk-hiddendirs.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "whoson-export: cannot read /ftp-data/misc/telk-hiddendirs.txt: Input/output error\n");
  unlink(t.c_str());
}

TEST(Export, BadOptions) {
  const struct {
    const char* args;
    const char* err;  // the message before the usage lines
  } cases[] = {
      {"--format xml",
       "whoson-export: --format=xml: the formats are json, csv, prometheus and html\n"},
      {"--format", "whoson-export: option '--format' requires an argument\n"},
      {"-x", "whoson-export: invalid option -- 'x'\n"},
      {"--frob", "whoson-export: unrecognized option '--frob'\n"},
      {"extra", "whoson-export: unexpected argument \"extra\"\n"},
      {"-o ''",
       "whoson-export: --output=: empty; give a file name, or leave --output out for standard "
       "output\n"},
      {"--key 0", "whoson-export: --key=0: 0 is no table's key (it is IPC_PRIVATE)\n"},
      {"--key 0xfffffffff", "whoson-export: --key=0xfffffffff: beyond the 32 bits a key holds\n"},
      {"--key 12ab",
       "whoson-export: --key=12ab: a key is hex after 0x, or decimal, as in 0x0000dead\n"},
      {"--refresh 0 --format html", "whoson-export: --refresh=0: whole seconds, 1 to 86400\n"},
      {"--refresh 5", "whoson-export: --refresh is for --format html\n"},
      {"--title x", "whoson-export: --title is for --format html\n"},
      {"--action uploads",
       "whoson-export: --action=uploads: the actions are upload, download, idle, snooping and "
       "command, comma-separated\n"},
      {"--action upload,",
       "whoson-export: --action=upload,: the actions are upload, download, idle, snooping and "
       "command, comma-separated\n"},
      {"--user ''", "whoson-export: --user=: empty; give a shell glob, as in 'car*'\n"},
      {"--format prometheus --user a",
       "whoson-export: --user and --action are not for --format prometheus: its counts are of the "
       "whole table\n"},
      {"-a idle -f prometheus",
       "whoson-export: --user and --action are not for --format prometheus: its counts are of the "
       "whole table\n"},
  };
  const std::string usage =
      "Usage: whoson-export [--format json|csv|prometheus|html] [--refresh SECONDS] [--title "
      "TEXT]\n"
      "                     [--user PATTERN] [--action LIST] [-o FILE] [--key KEY]\n"
      "                     [--hidden-list FILE]\n";
  for (const auto& c : cases) {
    // Started by a path, as cron starts it: the messages still name it so.
    runresult r = run(privateipc(exporter + " " + c.args));
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.err + usage) << c.args;
  }
  runresult h = run(exporter + " --help");
  EXPECT_EQ(h.status, 0);
  EXPECT_TRUE(h.out.starts_with(usage)) << h.out;
  EXPECT_EQ(run(exporter + " --version").out,
            std::string("whoson-export ") + WHOSON_VERSION + "\n");
}

TEST(Export, OutputFileReplacedWholeOrNotAtAll) {
  // A file replaced by a reading; then, on a filesystem with room for the
  // metrics but not for the JSON, the file stays as it was and no
  // temporary file is left.
  std::string text = "slots 60\n";
  for (int i = 0; i < 60; i++)
    text += "slot " + std::to_string(i) + "\nuser user" + std::to_string(i) +
            "\ntagline a tagline long enough to fill the filesystem\npid " +
            std::to_string(100 + i) + "\n";
  std::string t = tempfile(text);
  std::string script = "echo old >/out/m; " + exporter + " --format prometheus -o /out/m; " +
                       "echo rc=$?; head -c 13 /out/m; echo; " + exporter + " -o /out/m" +
                       "; echo rc=$?; head -c 13 /out/m; echo; ls -a /out | tr '\\n' ' '";
  runresult r = run(sandbox(sim(t, "", "sh -c " + q(script)), "", "--size 8192 --tmpfs /out"));
  EXPECT_EQ(r.out, "rc=0\n# HELP whoson\nrc=1\n# HELP whoson\n. .. m ");
  EXPECT_EQ(r.err, "whoson-export: cannot write /out/m: No space left on device\n");
  unlink(t.c_str());
}

TEST(Export, AnyTableAndAnyList) {
  // Two servers on one host, under two keys, the second with its list in
  // a changed root; and a transfer of a long name, whole in "file".
  std::string name = std::string(120, 'n') + ".iso";
  std::string t1 = tempfile("slots 2\nslot 0\nuser one\ncwd /site/x\npid 5\n");
  std::string t2 = tempfile("slots 3\nslot 1\nuser two\ncwd /site/Private/y\ncommand RETR " + name +
                            "\\r\\n\nbytes 10\nactivity 1\npid 6\n");
  std::string root = tempdir();
  run("mkdir -p " + q(root) + "/ftp-data/misc && echo /site/private >" + q(root) +
      "/ftp-data/misc/telk-hiddendirs.txt && : >" + q(root) + "/empty");
  std::string list = " --hidden-list " + q(root + "/ftp-data/misc/telk-hiddendirs.txt");
  const struct {
    std::string args;
    int slots;
    const char* user;
    bool hidden;
  } cases[] = {
      {"", 2, "one", false},
      {"--key 0x1234" + list, 3, "two", true},
      {"--key 4660" + list, 3, "two", true},
      {"--key 0X1234 --hidden-list " + q(root + "/empty"), 3, "two", false},
  };
  for (const auto& c : cases) {
    std::string two =
        onlinesim + " -k 0x1234 " + q(t2) + " -- " + sim(t1, "", exporter + " " + c.args);
    runresult r = run(privateipc(two));
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["slots"], c.slots) << c.args;
    ASSERT_EQ(j["sessions"].size(), 1u) << c.args;
    EXPECT_EQ(j["sessions"][0]["user"], c.user) << c.args;
    EXPECT_EQ(j["sessions"][0]["hidden"], c.hidden) << c.args;
    if (c.slots == 3) {
      EXPECT_EQ(j["sessions"][0]["file"], name) << c.args;
    }
  }
  unlink(t1.c_str());
  unlink(t2.c_str());
  run("rm -rf " + q(root));
}

TEST(Export, ARateFromTheFutureAddsNothing) {
  // The server's clock ahead of the reader's: the session's own rate is
  // negative, as computed, and the sum of rates counts it as 0.
  std::string t = tempfile(
      "slots 2\nslot 0\nuser a\ncommand STOR a\nbytes 4096\nactivity -4\npid 5\n"
      "slot 1\nuser b\ncommand STOR b\nbytes 4096\nactivity 4\npid 6\n");
  runresult r = run(frozen(privateipc(sim(t, "", exporter))));
  json j = json::parse(r.out);
  EXPECT_EQ(j["sessions"][0]["bytes_per_second"], -1024.0);
  r = run(frozen(privateipc(sim(t, "", exporter + " --format prometheus"))));
  EXPECT_NE(r.out.find("\nwhoson_transfer_bytes_per_second{direction=\"upload\"} 1024\n"),
            std::string::npos)
      << r.out;
  unlink(t.c_str());
}

TEST(Export, NeverRemovesTheTable) {
  std::string t = tempfile("slots 2\n");
  runresult r = run(privateipc(
      sim(t, "-d", "sh -c " + q(exporter + " >/dev/null; ipcs -m | grep -ci 0x0000dead"))));
  EXPECT_EQ(r.out, "1\n");
  unlink(t.c_str());
}

}  // namespace
