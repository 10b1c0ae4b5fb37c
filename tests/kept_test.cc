// End-to-end: what the exporter keeps between scrapes, the list and the
// table's attach, never stands for a list or a table that has changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"

namespace {

TEST(Kept, EachChangeBetweenTwoScrapesIsSeen) {
  // Two sessions, one under /site/private and one under /pub; the list
  // changes three times, twice within the second it was read and once
  // to a list of the same size, which hides beside the list before it
  // until it has held a second; then the table goes, and comes back
  // under the same key with three slots.
  std::string two = tempfile(
      "slots 2\nslot 0\nuser a\ncwd /site/private/x\npid 100\n"
      "slot 1\nuser b\ncwd /pub\npid 101\n");
  std::string three = tempfile("slots 3\nslot 2\nuser c\ncwd /site/private\npid 102\n");
  std::string d = tempdir();
  const std::string script =
      "sim=$1; two=$2; three=$3; ex=$4; l=$5/list\n"
      "scrape() { echo \"== $1\"; curl -sf http://127.0.0.1:9788/metrics |"
      " grep -e '^whoson_up' -e '^whoson_hidden' -e '^whoson_slots'; }\n"
      "waittable() { for i in $(seq 100); do ipcs -m | grep -q 0x0000dead && return; sleep 0.02;"
      " done; }\n"
      "printf '/site/private\\n' >$l\n"
      "\"$sim\" \"$two\" & s=$!; waittable\n"
      "\"$ex\" --web.listen-address=127.0.0.1:9788 --sample.interval=1h --hidden-list=$l"
      " 2>/dev/null & e=$!\n"
      "for i in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:9788/ && break; sleep 0.05;"
      " done\n"
      "scrape first\n"
      "printf '/site/private\\n/pub\\n' >$l\n"
      "scrape longer\n"
      "printf '/site/privatf\\n/pub\\n' >$l\n"
      "scrape same-size\n"
      "sleep 2.1\n"
      "scrape kept\n"
      "printf '/\\n' >$l.new; mv $l.new $l\n"
      "scrape renamed-over\n"
      "kill $s; wait $s\n"
      "scrape gone\n"
      "\"$sim\" \"$three\" & s=$!; waittable\n"
      "scrape again\n"
      "kill $s $e; wait\n";
  std::string cmd =
      "timeout 60 unshare -r -i -n sh -c 'ip link set lo up && exec \"$@\"' x sh -c " + q(script) +
      " sh " + onlinesim + " " + two + " " + three + " " + EXPORTER_BIN + " " + d;
  runresult r = run(cmd);
  EXPECT_EQ(r.out,
            "== first\nwhoson_up 1\nwhoson_slots 2\nwhoson_hidden_sessions 1\n"
            "== longer\nwhoson_up 1\nwhoson_slots 2\nwhoson_hidden_sessions 2\n"
            "== same-size\nwhoson_up 1\nwhoson_slots 2\nwhoson_hidden_sessions 2\n"
            "== kept\nwhoson_up 1\nwhoson_slots 2\nwhoson_hidden_sessions 1\n"
            "== renamed-over\nwhoson_up 1\nwhoson_slots 2\nwhoson_hidden_sessions 2\n"
            "== gone\nwhoson_up 0\n"
            "== again\nwhoson_up 1\nwhoson_slots 3\nwhoson_hidden_sessions 1\n");
  unlink(two.c_str());
  unlink(three.c_str());
  run("rm -rf " + q(d));
}

}  // namespace
