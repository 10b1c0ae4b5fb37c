// The exporter's door, on libmicrohttpd: event-driven, a small thread
// pool for any number of idle or slow clients, and scrapes served by
// workers of their own, so that a slow reading holds no other answer.
// This is the glue: the servers, and each request's one path through the
// gate (gate.h) and the scrape pool (pool.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "web/gate.h"
#include "web/pool.h"
#include "web/reload.h"
#include "web/sniff.h"
#include "web/watch.h"

struct MHD_Daemon;

namespace web {

/// What a door serves, and how.
struct webopts {
  std::string path = "/metrics";  // the telemetry path
  unsigned maxrequests = 40;      // scrapes in flight at most, 0 for no bound; 503 beyond
  std::chrono::milliseconds workeridle{30000};  // a scrape worker idle this long ends
  std::chrono::nanoseconds peerinterval{0};  // each address's token interval, 0 for no limit; 429
  uint64_t peerburst = 0;                    // each address's tokens at most
};

/// One door: its servers on their listening sockets, the gate, the
/// connections' watch and the scrape workers. The caller sets what comes
/// first, then starts it; it must not be moved.
struct door {
  webopts opts;
  reloader* config = nullptr;  // the configuration in force, which each request takes once
  scrapefn scrape;
  std::function<void(unsigned code)> answered;  // told each answer's status code; may be empty

  // Its own, from doorstart to doorstop.
  std::vector<MHD_Daemon*> daemons;
  std::vector<sniffhandle> sniffers;  // a TLS daemon's listening socket is accepted on by one
  gatestate gate;
  connwatch watch;
  scrapepool pool;
  std::atomic<bool> starting{false};  // libmicrohttpd's complaints are kept while it starts
  std::mutex startlock;               // guards startwhy
  std::string startwhy;               // the last of them
};

/// The seconds a connection may stay silent before it is closed.
constexpr unsigned idletimeout = 10;

/// The seconds a request's headers may take, from the connection's
/// opening or, on a connection kept alive, from the previous answer;
/// however the client trickles them. A password check waits at most the
/// idle timeout.
constexpr unsigned headertimeout = 10;

/// Serves d on the listening sockets fds, which it takes over; false with
/// why set when it cannot start. The configuration in force says whether
/// they serve TLS, which they then do to the end.
bool doorstart(door& d, const std::vector<int>& fds, std::string& why);

/// Stops serving: every connection is closed, a scrape still held is
/// answered 503. False when a worker is still held in a scrape: d must
/// then not be destroyed, and the process ends without waiting for it.
bool doorstop(door& d);

/// Returns the landing page for the telemetry path.
std::string landingpage(const std::string& path);

}  // namespace web
