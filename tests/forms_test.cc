// End-to-end: the export's CSV read back by real readers, the filters in
// every reader that takes them, and the page as a CGI program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using json = nlohmann::json;
const std::string top = TOP_BIN;

// Texts that could split a row or a column, start a formula, or drive a
// terminal, in every field a user can set; a hidden session among them.
const char hostile[] =
    "slots 7\n"
    "slot 0\nuser a,b\ntagline say \"hi\", all\ngroup users\ncommand STOR x,\"y\".zip\\r\\n\n"
    "cwd /site/in, out\nlogin 3723\nactivity 4.5\nbytes 1048576\npid 100\n"
    "slot 1\nuser =cmd|' /C calc'!A0\ntagline two\\r\\nlines\\nand\\rmore\ngid 4000000\n"
    "command NOOP\ncwd /site/\"q\"\nactivity 600\npid 101\n"
    "slot 2\nuser \\xe5\\xb1\\xb1\\xe7\\x94\\xb0\ntagline caf\\xc3\\xa9 \\xe2\\x98\\x95\n"
    "command RETR \\xe2\\x80\\xae.txt\\r\\n\ncwd /site/\\xe2\\x80\\xae\nactivity 2\nbytes 2048\n"
    "pid 102\n"
    "slot 3\nuser hid,den\ntagline +1\ncommand NOOP\ncwd /site/private/x\nactivity 1\npid 103\n"
    "slot 4\nuser -2\ntagline @SUM(1+1)\ncommand LIST\ncwd /site/cr\\ronly\nactivity 1\npid 104\n"
    "slot 5\nuser esc\ntagline \\x1b[31mred\\tx\\x01\\\\u001b\ncommand NOOP\ncwd /site/\\xff\n"
    "activity 1\npid 105\n"
    "slot 6\nuser e\ntagline \ncommand NOOP\ncwd /site\nactivity 1\npid 106\n";

/// Returns the output of the export with args on the table text (its
/// standard error must be empty), at the frozen clock, with /site/private
/// hidden.
std::string exportof(const std::string& text, const std::string& args) {
  std::string t = tempfile(text), h = tempfile("/site/private\n");
  runresult r = run(frozen(privateipc(sim(t, "", exporter + " -l " + q(h) + " " + args))));
  unlink(t.c_str());
  unlink(h.c_str());
  EXPECT_EQ(r.err, "") << args;
  return r.out;
}

TEST(Csv, HostileTextsReadBackAsJsonHasThem) {
  std::string j = tempfile(exportof(hostile, "")), c = tempfile(exportof(hostile, "-f csv"));
  // Python's csv and Miller read each row back to the JSON form's values:
  // null an empty field, numbers and truth values as JSON writes them, a
  // control byte but CR and LF as JSON escapes it.
  const char script[] =
      "import csv, json, re, subprocess, sys\n"
      "doc = json.load(open(sys.argv[1]))\n"
      "def text(v):\n"
      "    if v is None: return ''\n"
      "    if isinstance(v, str):\n"
      "        return re.sub('[\\x00-\\x09\\x0b\\x0c\\x0e-\\x1f]',\n"
      "                      lambda m: json.dumps(m.group())[1:-1], v)\n"
      "    return json.dumps(v)\n"
      "want = [{k: text(v) for k, v in s.items()} for s in doc['sessions']]\n"
      "with open(sys.argv[2], newline='', encoding='utf-8') as f:\n"
      "    rows = list(csv.reader(f, strict=True))\n"
      "assert rows[0] == list(doc['sessions'][0]), rows[0]\n"
      "got = [dict(zip(rows[0], r)) for r in rows[1:]]\n"
      "assert got == want, (got, want)\n"
      "m = json.loads(subprocess.run(['mlr', '-S', '--icsv', '--ojson', 'cat', sys.argv[2]],\n"
      "                              capture_output=True, check=True).stdout)\n"
      // Miller 6.6 reads a CR before an LF as part of a line's end, also
      // inside a quoted field.
      "assert m == [{k: v.replace('\\r\\n', '\\n') for k, v in s.items()} for s in want], m\n"
      "print(len(got), [s['hidden'] for s in got].count('true'))\n";
  runresult p = run("/usr/bin/python3 -c " + q(script) + " " + q(j) + " " + q(c));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out, "7 1\n");
  // No control byte but CR and LF, and outside quotes only a row's CR LF.
  std::string csv = slurp(c);
  bool quoted = false;
  int rows = 0;
  for (size_t i = 0; i < csv.size(); i++) {
    char ch = csv[i];
    quoted = ch == '"' ? !quoted : quoted;
    if (!quoted && ch == '\r') {
      EXPECT_EQ(csv[i + 1], '\n') << i;
      rows++;
    }
    if (!quoted && ch == '\n') {
      EXPECT_EQ(csv[i - 1], '\r') << i;
    }
    EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\r' || ch == '\n') << int(ch);
  }
  EXPECT_EQ(rows, 8);
  EXPECT_NE(csv.find(",\"=cmd|' /C calc'!A0\","), std::string::npos);  // quoted, unchanged
  EXPECT_NE(csv.find(",e,root,0,\"\","), std::string::npos);           // an empty text, not null
  unlink(j.c_str());
  unlink(c.c_str());
}

/// Returns the slots of the sessions in a CSV document, its header left out.
std::vector<int> csvslots(const std::string& doc) {
  std::vector<int> out;
  bool quoted = false, start = true;
  for (size_t i = 0; i < doc.size(); i++) {
    if (start && i > 0)
      out.push_back(std::atoi(doc.c_str() + i));
    start = false;
    if (doc[i] == '"')
      quoted = !quoted;
    else if (doc[i] == '\n' && !quoted)
      start = i + 1 < doc.size();
  }
  return out;
}

/// Returns the slots of the sessions in a JSON document.
std::vector<int> jsonslots(const std::string& doc) {
  std::vector<int> out;
  json j = json::parse(doc);
  for (const json& s : j["sessions"])
    out.push_back(s["slot"]);
  return out;
}

TEST(Filters, EveryReaderKeepsTheSameSessions) {
  // Slots: 0 alice upload, 1 bob download, 2 carol idle, 3 ann idle and
  // hidden, 4 dave snooping, 5 erin command, 6 g\xe9rard command.
  const std::string t = tempfile(
      "slots 7\n"
      "slot 0\nuser alice\ncommand STOR a.zip\\r\\n\ncwd /site/in\nactivity 4\nbytes 9\npid 100\n"
      "slot 1\nuser bob\ncommand RETR b.iso\\r\\n\ncwd /site\nactivity 2\nbytes 9\npid 101\n"
      "slot 2\nuser carol\ncommand NOOP\ncwd /site\nactivity 600\npid 102\n"
      "slot 3\nuser ann\ncommand NOOP\ncwd /site/private/x\nactivity 600\npid 103\n"
      "slot 4\nuser dave\ncommand site WHO\ncwd /site\nactivity 1\npid 104\n"
      "slot 5\nuser erin\ncommand LIST\ncwd /site\nactivity 1\npid 105\n"
      "slot 6\nuser g\\xe9rard\ncommand CWD x\ncwd /site\nactivity 1\npid 106\n");
  const std::string h = tempfile("/site/private\n");
  const struct {
    const char* args;
    std::vector<int> slots;  // JSON and CSV, which mark a hidden session
    const char* page;        // what the page says with no row, or ""
  } cases[] = {
      {"", {0, 1, 2, 3, 4, 5, 6}, ""},
      {"--user 'a*'", {0, 3}, ""},
      {"-u '[bc]*' --action idle", {2}, ""},
      {"--action upload,download", {0, 1}, ""},
      {"--action idle", {2, 3}, ""},
      {"-a snooping,command", {4, 5, 6}, ""},
      {"--user ann", {3}, "No session matches."},  // hidden wherever it would be
      {"--user ann --action upload", {}, "No session matches."},
      {"--user 'g?rard'", {6}, ""},  // one byte in the C locale
      {"--user '*e*' --action command,download", {5}, ""},
      {"--user zed", {}, "No session matches."},
  };
  for (const auto& c : cases) {
    std::vector<int> visible;
    for (int s : c.slots)
      if (s != 3)
        visible.push_back(s);
    std::string list = " -l " + q(h) + " " + c.args;
    std::string script = exporter + list + "; echo; " + exporter + " -f csv" + list + "; echo; " +
                         exporter + " -f html" + list + "; echo; " + top + " -b -n 1" + list +
                         "; echo; " + top + " -b -n 1 -f csv" + list;
    runresult r = run(frozen(privateipc(sim(t, "", "sh -c " + q(script)))));
    ASSERT_EQ(r.err, "") << c.args;
    std::vector<std::string> parts;
    for (size_t at = 0, next; at <= r.out.size(); at = next + 2) {
      // Each output ends in a line feed, and the echo gives one more.
      next = r.out.find("\n\n", at);
      if (next == std::string::npos)
        next = r.out.size();
      parts.push_back(r.out.substr(at, next - at + 1));
    }
    ASSERT_EQ(parts.size(), 5u) << c.args << ": " << r.out;
    EXPECT_EQ(jsonslots(parts[0]), c.slots) << c.args;
    EXPECT_EQ(csvslots(parts[1]), c.slots) << c.args;
    EXPECT_EQ(jsonslots(parts[3]), visible) << c.args;
    EXPECT_EQ(csvslots(parts[4]), visible) << c.args;
    EXPECT_TRUE(parts[4].starts_with("slot,pid,user,")) << c.args;
    const std::string& page = parts[2];
    size_t rows = 0;
    for (size_t at = 0; (at = page.find("<tr class=", at)) != std::string::npos; at++)
      rows++;
    EXPECT_EQ(rows, visible.size()) << c.args;
    EXPECT_EQ(page.find(">ann<"), std::string::npos) << c.args;
    if (*c.page) {
      EXPECT_NE(page.find(c.page), std::string::npos) << c.args;
    }
    EXPECT_NE(page.find(" 7 slots in the table."), std::string::npos) << c.args;
  }
  // A glob's "?" is a character of the locale: two of a CJK name in
  // UTF-8, six bytes in C, alike in both readers.
  const std::string cjk = tempfile(
      "slots 1\nslot 0\nuser \\xe5\\xb1\\xb1\\xe7\\x94\\xb0\ncommand NOOP\ncwd /site\npid 9\n");
  for (const char* locale : {"C.UTF-8", "C"}) {
    std::string script = std::string("LC_ALL=") + locale + " " + exporter + " -f csv -u '?\?'; " +
                         "LC_ALL=" + locale + " " + top + " -b -n 1 -f csv -u '?\?'";
    runresult r = run(privateipc(sim(cjk, "", "sh -c " + q(script))));
    int rows = 0;
    for (size_t at = 0; (at = r.out.find("\n0,9,", at)) != std::string::npos; at++)
      rows++;
    EXPECT_EQ(rows, std::string(locale) == "C" ? 0 : 2) << locale << ": " << r.out << r.err;
  }
  unlink(cjk.c_str());
  unlink(t.c_str());
  unlink(h.c_str());
}

TEST(Cgi, HeaderStatusAndNothingOfTheRequest) {
  const std::string t = tempfile(
      "slots 2\nslot 0\nuser alice\ncommand NOOP\ncwd /site\npid 100\n"
      "slot 1\nuser secret\ncommand NOOP\ncwd /site/private\npid 101\n");
  const std::string h = tempfile("/site/private\n"), dir = tempdir();
  const std::string fifo = dir + "/fifo";
  run("mkfifo " + q(fifo));
  /// Runs the page with env and args as a CGI program would be run.
  auto cgi = [&](const std::string& env, const std::string& args) {
    return run(frozen(privateipc(
        sim(t, "", "env GATEWAY_INTERFACE=CGI/1.1 " + env + " " + exporter + " " + args))));
  };
  const std::string page = " --format html --title site -l " + q(h);
  runresult base = cgi("REQUEST_METHOD=GET", page);
  ASSERT_EQ(base.status, 0) << base.err;
  EXPECT_EQ(base.err, "");
  size_t end = base.out.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  std::string head = base.out.substr(0, end + 4), body = base.out.substr(end + 4);
  EXPECT_TRUE(
      head.starts_with("Content-Type: text/html; charset=utf-8\r\n"
                       "Cache-Control: no-store\r\n"
                       "Content-Security-Policy: default-src 'none'; style-src 'sha256-"))
      << head;
  EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"),
            std::string::npos);
  std::string csp = head.substr(head.find("Content-Security-Policy: ") + 25);
  csp = csp.substr(0, csp.find("\r\n"));
  EXPECT_NE(body.find("<meta http-equiv=\"Content-Security-Policy\" content=\"" + csp + "\">"),
            std::string::npos);
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n")) << body;
  EXPECT_NE(body.find(">alice<"), std::string::npos);
  EXPECT_EQ(body.find("secret"), std::string::npos);
  // Nothing of the request but HEAD changes the answer.
  const struct {
    const char* env;
    std::string args;
    int status;
    std::string out, err;
  } cases[] = {
      {"REQUEST_METHOD=POST CONTENT_LENGTH=9 QUERY_STRING='format=json&user=*'", page, 0, base.out,
       ""},
      {"PATH_INFO=/../json SCRIPT_NAME=/who HTTP_COOKIE=x=1 HTTP_ACCEPT=application/json "
       "QUERY_STRING=-l+/dev/null",
       page, 0, base.out, ""},
      {"REQUEST_METHOD=HEAD", page, 0, head, ""},
      // A list that fails closed: 503, the short page, the reason logged.
      {"REQUEST_METHOD=GET", " --format html --title site -l " + q(fifo), 1,
       "Status: 503 Service Unavailable\r\n" + head.substr(0, head.size() - 2) + "\r\n",
       "whoson-export: cannot read " + fifo + ": not a regular file\n"},
      // Arguments a query made (Apache's, for a query without "="), here
      // to show the hidden sessions: refused before they are read.
      {"QUERY_STRING=--format+json+-l+%2Fdev%2Fnull", "--format json -l /dev/null", 1,
       "Status: 500 Internal Server Error\r\n" + head, ""},
      {"QUERY_STRING='-l+/dev/null'", page + " -l /dev/null", 1,
       "Status: 500 Internal Server Error\r\n" + head, ""},
      // The page is the default, so that a server pointed at the program
      // never serves the JSON; a format given is written as from a shell.
      {"REQUEST_METHOD=GET", "--title site -l " + q(h), 0, base.out, ""},
      {"", "-l " + q(h) + " --format csv", 0, "slot,pid,user,", ""},
  };
  for (const auto& c : cases) {
    runresult r = cgi(c.env, c.args);
    EXPECT_EQ(r.status, c.status) << c.env;
    if (c.status == 0 && c.out.size() > 20) {
      EXPECT_EQ(r.out, c.out) << c.env;
    } else {
      EXPECT_TRUE(r.out.starts_with(c.out)) << c.env << ": " << r.out;
    }
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.env;
    }
    if (c.args.find("csv") == std::string::npos) {  // CSV marks it, as JSON does
      EXPECT_EQ(r.out.find("secret"), std::string::npos) << c.env;
    }
  }
  // The 503's page, and HEAD's 503 with no page.
  runresult down = cgi("REQUEST_METHOD=GET", " --format html -l " + q(fifo));
  EXPECT_NE(down.out.find("unavailable right now"), std::string::npos);
  EXPECT_EQ(down.out.find("<table"), std::string::npos);
  runresult downhead = cgi("REQUEST_METHOD=HEAD", " --format html -l " + q(fifo));
  EXPECT_TRUE(downhead.out.starts_with("Status: 503 ")) << downhead.out;
  EXPECT_TRUE(downhead.out.ends_with("\r\n\r\n")) << downhead.out;
  runresult refused = cgi("QUERY_STRING=--format+json", "--format json");
  EXPECT_EQ(refused.err,
            "whoson-export: will not run as CGI with arguments a query string made (QUERY_STRING "
            "\"--format+json\"); run it from a script that gives its own\n");
  unlink(t.c_str());
  unlink(h.c_str());
  run("rm -rf " + q(dir));
}

}  // namespace
