// The web configuration in force, read again when it changes, as the
// exporter-toolkit reads it again: on a thread of its own, so that no
// connection waits on a file, and published whole as one snapshot that a
// request takes once and holds to its end. A change that cannot be
// honoured leaves the last good configuration in force, whole, and is
// said once in the log, with every fault and what stays in force; a
// change taken is said with what is now in force.
#pragma once

#include <prometheus/metric_family.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "text/log.h"
#include "web/auth.h"
#include "web/tls.h"
#include "web/webconfig.h"

namespace web {

/// A configuration in force, whole and never changed once published:
/// what was read, its TLS state, its users and its rate limit.
struct snapshot {
  webconfig config;
  std::shared_ptr<const tlsstate> tls;  // null without TLS
  userset users;
  std::chrono::nanoseconds interval{0};  // the rate limit's, saturated; 0 for none
  uint64_t burst = 0;
  std::string digest;  // of the files it was read from; "" when not known
  int64_t since = 0;   // when it was taken, in milliseconds since the epoch
};

/// The files of a configuration as looked at once: each with its stamp,
/// and a digest of their names and bytes.
struct filelook {
  std::vector<std::pair<std::string, stamp>> files;
  std::string digest;
};

/// How often the files are looked at for a change, in milliseconds. A
/// change is taken once it held still for one of these.
constexpr int reloadperiod = 500;

/// The configuration in force and the thread that reads it again. Its
/// watcher thread alone touches what follows the lock's part.
struct reloader {
  std::string path;
  std::mutex currentlock;  // guards current
  std::shared_ptr<const snapshot> current = std::make_shared<const snapshot>();
  std::atomic<bool> lastgood{true};

  std::mutex lock;  // guards what follows, up to the watcher's own; never held in a read
  std::condition_variable wake;
  bool asked = false, stopping = false, done = false;
  int first = 0;  // as reloadfirst returns it
  std::string firstwhy;
  std::thread watcher;

  filelook known;                   // the files as the last reading found them
  std::optional<filelook> pending;  // a change seen, taken if it holds still
  std::string refused;              // the digest of the last refused reading
  bool refusedweak = false;         // refused as weakening: SIGHUP takes it

  text::logger* log = nullptr;      // where readings are said; main's, set before the start
  versionnote* versions = nullptr;  // given to each TLS state; main's
  std::string lastsaid;             // the last line said at a SIGHUP, to bound a storm's
  std::chrono::steady_clock::time_point lastsaidat;
};

/// Reads the configuration file at path into next, with its TLS state,
/// users and rate limit; false with why set ("PATH: every fault, \"; \"
/// between them") when it cannot be honoured in place of was (null at the
/// start), and fault saying what kind of refusal: "missing", "unreadable",
/// "incomplete", "invalid", "tls" (turning TLS on or off, never honoured)
/// or "weakening" (another weakening, honoured only when asked, by
/// SIGHUP). Throws nothing: what would throw is refused. A TLS state made
/// tells versions of a client that offers none of its versions.
bool makesnapshot(const std::string& path,
                  const snapshot* was,
                  bool asked,
                  snapshot& next,
                  std::string& why,
                  std::string& fault,
                  versionnote* versions = nullptr) noexcept;

/// Returns the fields that say what s puts in force: TLS off, or its
/// versions and its certificate's subject, serial and expiry, and whether
/// client certificates are required; how many users; the rate limit; the
/// configuration file's SHA-256.
std::vector<text::field> inforcefields(const snapshot& s);

/// Reads the configuration file at path on r's thread, then watches it
/// and every file it names. With no path, plain HTTP with no
/// authentication is in force at once, and nothing is watched.
void reloadstart(reloader& r, const std::string& path);

/// Waits up to ms milliseconds for the first reading; returns 1 once it
/// is in force, 0 while it is not done, -1 with why set when it failed.
int reloadfirst(reloader& r, int ms, std::string& why);

/// Has the configuration read again now, as SIGHUP asks: unsettled and
/// weakening changes are taken too. Asked again during a reading, it
/// reads once more after it.
void reloadnow(reloader& r);

/// Stops watching, waiting for the thread up to grace; false when it is
/// held in a read still, which the process must then not wait for: r must
/// then not be destroyed, and the process ends. The tests give a loaded
/// machine's scheduler a longer grace.
bool reloadstop(reloader& r, std::chrono::milliseconds grace = std::chrono::milliseconds(100));

/// Returns the configuration in force; cheap enough for every request.
std::shared_ptr<const snapshot> inforce(reloader& r);

/// Returns whoson_exporter_config_last_reload_successful: 1 while the
/// last reading was honoured, 0 from a refused one until a good one.
prometheus::MetricFamily reloadfamily(const reloader& r);

}  // namespace web
