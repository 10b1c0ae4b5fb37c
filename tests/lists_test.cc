// End-to-end: every reader takes the hidden list as the report does. A
// list that is no plain text list, or no file, fails closed in each of
// them; a list that is one hides the same users in each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using json = nlohmann::json;

const std::string top = TOP_BIN, server = EXPORTER_BIN;

/// Runs every reader, one after another, on the list at the report's
/// fixed path, in one sandbox whose table is t and whose network is its
/// own; each reader's status, output and errors go to files in dir, named
/// after the reader.
runresult readall(const std::string& t, const std::string& dir, const std::string& extra) {
  const std::string script =
      "d=$1; w=$2; e=$3; top=$4; ex=$5\n"
      "\"$w\" >$d/report.out 2>$d/report.err; echo $? >$d/report.rc\n"
      "for f in json prometheus html; do\n"
      "  \"$e\" --format $f >$d/$f.out 2>$d/$f.err; echo $? >$d/$f.rc\n"
      "done\n"
      "\"$top\" -b -n 1 >$d/batch.out 2>$d/batch.err; echo $? >$d/batch.rc\n"
      "TERM=xterm COLUMNS=240 LINES=100 script -qec \"$top -n 1 -d 0.1\" /dev/null >$d/screen.out "
      "2>$d/screen.err"
      " </dev/null; echo $? >$d/screen.rc\n"
      "\"$ex\" --web.listen-address=127.0.0.1:9788 --sample.interval=1h 2>$d/exporter.err &\n"
      "for i in $(seq 100); do\n"
      "  curl -sf -o $d/exporter.out http://127.0.0.1:9788/metrics && break; sleep 0.05\n"
      "done\n"
      "kill $!; wait $!; echo $? >$d/exporter.rc\n";
  std::string cmd = "sh -c " + q(script) + " sh " + q(dir) + " " + whosonbin + " " + exportbin +
                    " " + top + " " + server;
  return run("timeout 60 " + sandbox(sim(t, "", cmd), "", "--unshare-net " + extra));
}

/// What one reader left in dir: its status, output and errors.
struct left {
  int status;
  std::string out, err;
};

left leftby(const std::string& dir, const std::string& name) {
  return {std::stoi(slurp(dir + "/" + name + ".rc")), slurp(dir + "/" + name + ".out"),
          slurp(dir + "/" + name + ".err")};
}

// Two strangers to the caller: one under /site/private, one not; the
// report runs as the caller's server process, in slot 2.
const char faulttable[] =
    "slots 3\n"
    "slot 0\nuser hideme\ncommand NOOP\ncwd /site/private/x\npid 100\n"
    "slot 1\nuser seenme\ncommand NOOP\ncwd /site/pub\npid 101\n"
    "slot 2\nuser caller\ncommand NOOP\ncwd /site\npid caller\n";

/// Returns s with a NUL after each byte (UTF-16 LE) or before (BE).
std::string utf16(std::string_view s, bool le) {
  std::string out;
  for (char c : s)
    out += le ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

TEST(Lists, APlainTextListOrNothingInEveryReader) {
  const std::string entry = "/site/private\n", bom = "\xef\xbb\xbf";
  const std::string path = "/ftp-data/misc/telk-hiddendirs.txt";
  const struct {
    const char* what;
    std::string text;    // the list's bytes, when it is a file
    std::string place;   // how it is put at the path, when not a file
    std::string reason;  // why every reader fails closed; "" for none
    bool hidden;         // when it reads: whether hideme is hidden
  } cases[] = {
      {"a directory", "", "--dir " + path, "Is a directory", false},
      {"a dangling link", "", "--symlink /ftp-data/gone " + path,
       "a symbolic link whose target is missing", false},
      {"a NUL before an entry", std::string(1, '\0') + entry, "",
       "not a plain text list: a NUL byte at offset 0", false},
      {"UTF-16 LE with its BOM", "\xff\xfe" + utf16(entry, true), "",
       "not a plain text list: a NUL byte at offset 3", false},
      {"UTF-16 LE", utf16(entry, true), "", "not a plain text list: a NUL byte at offset 1", false},
      {"UTF-16 BE with its BOM", "\xfe\xff" + utf16(entry, false), "",
       "not a plain text list: a NUL byte at offset 2", false},
      {"UTF-16 BE", utf16(entry, false), "", "not a plain text list: a NUL byte at offset 0",
       false},
      {"a UTF-8 BOM", bom + entry, "", "", true},
      {"a BOM in the middle, not skipped", "/elsewhere\n" + bom + entry, "", "", false},
  };
  std::string t = tempfile(faulttable);
  for (const auto& c : cases) {
    std::string d = tempdir(), list = d + "/list";
    chmod(d.c_str(), 0777);
    std::string extra = c.place;
    if (extra.empty()) {
      FILE* f = fopen(list.c_str(), "w");
      fwrite(c.text.data(), 1, c.text.size(), f);
      fclose(f);
      extra = "--ro-bind " + q(list) + " " + path;
    }
    runresult r = readall(t, d, extra);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    std::string why = path + ": " + c.reason;
    for (const char* name :
         {"report", "json", "prometheus", "html", "batch", "screen", "exporter"}) {
      left l = leftby(d, name);
      std::string all = l.out + l.err, n = name;
      if (n == "prometheus" || n == "exporter") {  // no names: the counts
        std::string hiddenline = "\nwhoson_hidden_sessions " + std::string(c.hidden ? "1" : "0");
        EXPECT_EQ(all.find(hiddenline + "\n") != all.npos, c.reason.empty())
            << c.what << ", " << name << ": " << all;
      } else if (n == "json") {  // all, each marked
        EXPECT_EQ(all.find("seenme") != all.npos, c.reason.empty()) << c.what;
        EXPECT_EQ(all.find("\"hidden\":true") != all.npos, c.reason.empty() && c.hidden)
            << c.what << ": " << all;
      } else {
        EXPECT_EQ(all.find("seenme") != all.npos, c.reason.empty()) << c.what << ", " << name;
        EXPECT_EQ(all.find("hideme") != all.npos, c.reason.empty() && !c.hidden)
            << c.what << ", " << name;
      }
      if (c.reason.empty())
        continue;
      if (n == "exporter") {
        EXPECT_NE(l.out.find("\nwhoson_up 0\n"), l.out.npos) << c.what << ": " << l.out;
      } else if (n != "screen") {
        EXPECT_EQ(l.status, 1) << c.what << ", " << name;
      }
      if (n != "report") {  // the report's reason goes to syslog
        EXPECT_NE(all.find(why), all.npos) << c.what << ", " << name << ": " << all;
      }
    }
    run("rm -rf " + q(d));
  }
  unlink(t.c_str());
}

/// Returns the names in text among names.
std::set<std::string> namesin(const std::string& text, const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& n : names)
    if (text.find(n) != text.npos)
      out.insert(n);
  return out;
}

TEST(Lists, EveryReaderHidesWhomTheReportHides) {
  // Case folding, an entry met at every length of a directory, a long
  // line's two pieces (299 bytes, too long to hide anyone, and its last
  // byte alone), duplicates, comments and an entry that begins with a
  // blank before "#".
  const std::string deep = "/deep/er/path", q298(298, 'q');
  const std::string list =
      "# comment\n#/site/pub\n/Site/Priv\n" + deep + "\n/dup\n/dup\n #/sp\n/" + q298 + "Z\n/a/b/\n";
  struct user {
    std::string cwd;
    bool hidden;
  };
  std::vector<user> users = {
      {"/site/priv", true},
      {"/SITE/PRIV/x", true},
      {"/site/pri", false},
      {"/site", false},
      {"/site/pub", false},
      {"#/site/pub", false},
      {"/dup/x", true},
      {"/du", false},
      {"\\x20#/sp/x", true},
      {"#/sp", false},
      {"Zebra", true},
      {"zoo", true},
      {"/" + std::string(255, 'q'), false},
      {"/a/b/c", true},
      {"/a/b", false},
      {"/A/B/", true},
  };
  for (size_t n = 1; n <= deep.size(); n++) {
    users.push_back({deep.substr(0, n), n == deep.size()});
    users.push_back({deep.substr(0, n) + "/x", n == deep.size()});
  }
  std::string table = "slots " + std::to_string(users.size() + 1) + "\n";
  std::vector<std::string> names;
  for (size_t i = 0; i < users.size(); i++) {
    std::string name = std::to_string(100 + i);
    name.insert(0, 1, 'n').push_back('z');
    names.push_back(name);
    table += "slot " + std::to_string(i) + "\nuser " + name + "\ncommand NOOP\ncwd " +
             users[i].cwd + "\npid " + std::to_string(100 + i) + "\n";
  }
  table += "slot " + std::to_string(users.size()) + "\nuser caller\ncwd /site\npid caller\n";
  std::set<std::string> shown;
  for (size_t i = 0; i < users.size(); i++)
    if (!users[i].hidden)
      shown.insert(names[i]);
  std::string t = tempfile(table), h = tempfile(list), d = tempdir();
  chmod(d.c_str(), 0777);
  runresult r = readall(t, d, "--ro-bind " + q(h) + " /ftp-data/misc/telk-hiddendirs.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(namesin(leftby(d, "report").out, names), shown);
  for (const char* name : {"html", "batch", "screen"})
    EXPECT_EQ(namesin(leftby(d, name).out, names), shown) << name;
  std::set<std::string> marked;
  json doc = json::parse(leftby(d, "json").out);
  for (const json& s : doc["sessions"])
    if (!s["hidden"].get<bool>())
      marked.insert(s["user"].get<std::string>());
  marked.erase("caller");
  EXPECT_EQ(marked, shown);
  std::string count = "\nwhoson_hidden_sessions " + std::to_string(users.size() - shown.size());
  for (const char* name : {"prometheus", "exporter"})
    EXPECT_NE(leftby(d, name).out.find(count + "\n"), std::string::npos) << name;
  unlink(t.c_str());
  unlink(h.c_str());
  run("rm -rf " + q(d));
}

}  // namespace
