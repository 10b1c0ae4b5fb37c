// The exporter's web server, on libmicrohttpd: event-driven, a small
// thread pool for any number of idle or slow clients.
#pragma once

#include <string>
#include <vector>

#include "reading/cli.h"
#include "web/webconfig.h"

struct keptreading;
struct sampler;
struct procfiles;

/// What the web server serves, and how; the web configuration in force
/// is reload.h's.
struct webopts {
  std::string path = "/metrics";  // the telemetry path
  bool exportermetrics = true;    // the process_* and promhttp_* families
  tableopts table;
  unsigned maxrequests = 40;  // scrapes served at once, 0 for no bound; 503 beyond
  // What a scrape reads through, made and owned by main for as long as
  // the server runs.
  keptreading* kept = nullptr;
  sampler* counts = nullptr;
  procfiles* proc = nullptr;
};

/// The seconds a connection may stay silent before it is closed.
constexpr unsigned idletimeout = 10;

/// The seconds a request's headers may take, from the connection's
/// opening or, on a connection kept alive, from the previous answer;
/// however the client trickles them. A password check waits at most the
/// idle timeout.
constexpr unsigned headertimeout = 10;

/// Serves o on the listening sockets fds, which it takes over; false with
/// why set when it cannot start. The web configuration in force says
/// whether they serve TLS, which they then do to the end.
bool webstart(const std::vector<int>& fds, const webopts& o, std::string& why);

/// Stops serving: every connection is closed.
void webstop();

/// Returns the landing page for the telemetry path.
std::string landingpage(const std::string& path);
