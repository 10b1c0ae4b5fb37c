// A TLS listener that answers plain HTTP. libmicrohttpd with GnuTLS drops
// a connection whose first bytes are no TLS record, and its client sees
// an empty reply; Go's servers answer 400 and say the port speaks HTTPS.
// A sniffer accepts on the listening socket itself, looks at each
// connection's first byte without taking it (a TLS handshake record
// begins with 22), hands TLS connections to the daemon and answers the
// rest itself, on a thread of its own that never blocks on a client.
#pragma once

#include <microhttpd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace web {

/// A listening socket's sniffer and its thread.
struct sniffer;

struct connwatch;

/// What a sniffer holds connections to.
struct sniffbounds {
  /// The most a connection may take to send its first byte: a client that
  /// sends nothing is closed then, as the daemon closes a silent one.
  std::chrono::milliseconds wait{10000};
  /// The most connections held, here and in the daemon together; one
  /// beyond them is closed at once, as the daemon closes one beyond its
  /// limit. 0 for no bound.
  unsigned limit = 0;
  /// The watch of the daemon's connections, told as each is handed over
  /// when it opened: its request's headers are due within the watch's
  /// bound of that, not of the hand-over. None for no watch.
  connwatch* watch = nullptr;
};

/// Stops a sniffer: its thread ends, the connections it still holds and
/// its listening socket are closed.
struct sniffstop {
  void operator()(sniffer* s) const;
};

using sniffhandle = std::unique_ptr<sniffer, sniffstop>;

/// The body of the 400 that answers a connection whose first byte is no
/// TLS record.
constexpr std::string_view plainline = "This port speaks HTTPS: ask for an https:// URL\n";

/// Starts accepting on listening socket fd, which it takes over, for
/// daemon d, started with MHD_USE_NO_LISTEN_SOCKET and MHD_USE_ITC: a
/// connection that opens with a TLS handshake record is handed to d,
/// any other is answered 400 with plainline and closed. Null with why set when
/// it cannot start (fd is closed then). d must be stopped after it.
sniffhandle sniffstart(int fd, MHD_Daemon* d, sniffbounds bounds, std::string& why);

}  // namespace web
