// The batch mode's lines.
#include "whoson-top/batch.h"

#include "jsondoc/csv.h"
#include "jsondoc/json.h"
#include "listing/group.h"
#include "reading/session.h"

namespace top {

void batchline(const reading::reading& r,
               const reading::filter& keep,
               bool csv,
               std::string& line) {
  // The line keeps its room from one refresh to the next: grown afresh,
  // 3 MB at 10,000 slots, a refresh took 17.8 ms of processor, against
  // 10.6 (scripts/bench top-refresh).
  line.clear();
  if (!csv)
    line += jsondoc::jsonhead(r.now.tv_sec, r.table.slots);
  listing::groupcache groups;
  reading::session s;
  bool any = false;
  for (int i = 0; i < r.table.slots; i++) {
    if (!reading::readsession(r, i, &groups, s) || s.hidden || !reading::keeps(keep, s))
      continue;
    if (csv) {
      jsondoc::csvsession(s, line);
      continue;
    }
    if (any)
      line += ',';
    line += jsondoc::jsonsession(s);
    any = true;
  }
  if (!csv)
    line += "]}\n";
}

}  // namespace top
