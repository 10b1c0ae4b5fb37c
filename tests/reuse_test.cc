// End-to-end: slots logged out and in again while they are read never show
// a hidden user as visible.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/harness.h"

namespace {

/// Runs cmd 300 times beside the busy server over a table of ten slots
/// with /site/private hidden; returns what the runs wrote.
std::string beside(const std::string& cmd) {
  std::string t = tempfile(bigtable(10)), h = tempfile("/site/private\n");
  std::string script = "w=$(" + std::string(REUSER) + " 60); i=0; while [ $i -lt 300 ]; do " + cmd +
                       "; i=$((i + 1)); done; kill $w";
  runresult r = run(sandbox(sim(t, "", "sh -c " + q(script)), h));
  EXPECT_EQ(r.status, 0) << r.err;
  unlink(t.c_str());
  unlink(h.c_str());
  return r.out;
}

TEST(SlotReuse, TheReportNeverNamesAHiddenUser) {
  std::string out = beside(whoson);
  EXPECT_NE(out.find("shownuser"), std::string::npos);  // the writer was running
  EXPECT_EQ(out.find("hiddenuser"), std::string::npos);
  EXPECT_EQ(out.find("HIDDENFILE"), std::string::npos);
  EXPECT_EQ(out.find("777777"), std::string::npos);
}

TEST(SlotReuse, ThePageNeverShowsAHiddenLogin) {
  std::string out = beside(exporter + " --format html");
  EXPECT_NE(out.find("shownuser"), std::string::npos);
  EXPECT_NE(out.find("Put: <bdi dir=\"ltr\">shownfile</bdi> (1.1 KiB at "), std::string::npos);
  for (const char* theirs : {"hiddenuser", "HIDDENFILE", "777777", "759.5 KiB", "/private"})
    EXPECT_EQ(out.find(theirs), std::string::npos) << theirs;
}

TEST(SlotReuse, TheExportNeverMarksAHiddenUserVisible) {
  std::istringstream in(beside(exporter));
  int readings = 0, hidden = 0;
  for (nlohmann::json j; in >> std::ws && in.peek() != EOF; readings++) {
    in >> j;
    for (const auto& s : j["sessions"]) {
      bool theirs = s["user"] == "hiddenuser" || s["command"] == "RETR HIDDENFILE" ||
                    s["directory"] == "/site/private/x";
      hidden += theirs;
      EXPECT_TRUE(!theirs || s["hidden"] == true) << s.dump();
    }
  }
  EXPECT_EQ(readings, 300);
  EXPECT_GT(hidden, 0);
}

}  // namespace
