// The exporter's listening sockets: addresses read from the command line
// and opened, or taken from systemd.
#pragma once

#include <string>
#include <vector>

namespace web {

/// A listen address as given: a host (empty for every address) and a port.
struct listenaddr {
  std::string text;  // as given, for messages
  std::string host;  // an IPv4 or IPv6 address (no brackets) or a name; "" for any
  int port;
};

/// Reads "HOST:PORT", "[IPV6]:PORT" or ":PORT" into a; false with why set
/// (what is wrong, and what to give) when s is none of these: no port, a
/// comma, a suffix, an octet over 255, an IPv4 address in any form but the
/// dotted quad, a port out of 1 to 65535, a bracket left open.
bool parselisten(const std::string& s, listenaddr& a, std::string& why);

/// Opens a listening TCP socket for each address of a (every address a
/// host name resolves to; one dual-stack socket for any address), adding
/// them to fds; false with why set ("ADDRESS: reason") when one cannot be
/// opened.
bool openlisten(const listenaddr& a, std::vector<int>& fds, std::string& why);

/// Takes the listening sockets that systemd passes; false with why set
/// (a whole message) when there are none or one is no listening TCP
/// socket.
bool systemdsockets(std::vector<int>& fds, std::string& why);

/// Returns "HOST:PORT" (IPv6 in brackets) for a listening socket.
std::string socketname(int fd);

}  // namespace web
