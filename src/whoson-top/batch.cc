// The batch mode's lines.
#include "whoson-top/batch.h"

#include "jsondoc/json.h"
#include "listing/group.h"
#include "reading/session.h"

void batchline(const reading& r, std::string& line) {
  line.clear();  // its room kept for the next refresh's line
  line += jsonhead(r.now.tv_sec, r.table.slots);
  groupcache groups;
  session s;
  bool any = false;
  for (int i = 0; i < r.table.slots; i++) {
    if (!readsession(r, i, &groups, s) || s.hidden)
      continue;
    if (any)
      line += ',';
    line += jsonsession(s);
    any = true;
  }
  line += "]}\n";
}
