// Logins, transfers and their bytes, counted from samples of the table.
#include "prometheus-whoson-exporter/counters.h"

namespace exporter {

namespace {
/// Counts slot s against its state st into t.
void countslot(slotstate& st, const slotsample& s, counts& t) {
  if (s.pid == 0) {
    st = {};
    return;
  }
  if (s.pid != st.pid || (s.login != st.login && !st.fresh)) {
    addsat(t.logins, 1);
    st = {};
    st.pid = s.pid;
    st.fresh = true;
  } else {
    st.fresh = false;
  }
  st.login = s.login;
  if (!listing::istransfer(s.action))
    return;
  int d = dirof(s.action);
  bool started = st.moving && s.cmdsec == st.cmdsec && s.cmdusec == st.cmdusec;
  bool agrees = s.action == st.action && s.bytes >= st.bytes;
  if (started && !agrees && !st.doubt) {
    st.doubt = true;
    return;
  }
  if (started && s.action == st.action) {
    addsat(t.bytes[d], static_cast<uint32_t>(s.bytes - st.bytes));
  } else {
    addsat(t.transfers[d], 1);
    addsat(t.bytes[d], s.bytes);
  }
  st.moving = true;
  st.doubt = false;
  st.action = s.action;
  st.cmdsec = s.cmdsec;
  st.cmdusec = s.cmdusec;
  st.bytes = s.bytes;
}
}  // namespace

void countsample(counting& c, std::span<const slotsample> sample) {
  if (c.slots.size() < sample.size())
    c.slots.resize(sample.size());
  for (size_t i = 0; i < sample.size(); i++)
    countslot(c.slots[i], sample[i], c.total);
}

}  // namespace exporter
