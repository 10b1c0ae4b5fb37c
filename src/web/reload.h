// The web configuration in force, read again when it changes, as the
// exporter-toolkit reads it again: on a thread of its own, so that no
// connection waits on a file, and swapped whole for the next connection
// or request. A change that cannot be honoured leaves the last good
// configuration in force, whole, and is said once on standard error.
#pragma once

#include <prometheus/metric_family.h>

#include <memory>
#include <string>

#include "web/auth.h"
#include "web/tls.h"
#include "web/webconfig.h"

/// A configuration in force: what was read, its TLS state and its users.
struct liveconfig {
  webconfig config;
  std::shared_ptr<const tlsstate> tls;  // null without TLS
  userset users;                        // config.users, with their decoy
};

/// How often the files are looked at for a change, in milliseconds.
constexpr int reloadperiod = 500;

/// Reads the configuration file at path on a thread of its own, then
/// watches it and every file it names. With no path, plain HTTP with no
/// authentication is in force at once, and nothing is watched.
void reloadstart(const std::string& path);

/// Waits up to ms milliseconds for the first reading; returns 1 once it
/// is in force, 0 while it is not done, -1 with why set when it failed.
int reloadfirst(int ms, std::string& why);

/// Has the configuration read again now, changed or not.
void reloadnow();

/// Stops watching; false when the thread is held in a read still, which
/// the process must then not wait for.
bool reloadstop();

/// Returns the configuration in force; cheap enough for every request.
std::shared_ptr<const liveconfig> inforce();

/// Returns whoson_exporter_config_last_reload_successful: 1 while the
/// last reading was honoured, 0 from a refused one until a good one.
prometheus::MetricFamily reloadfamily();
