// The exporter's listening sockets.
#include "web/listen.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "text/number.h"

namespace web {

namespace {
/// Returns whether s may be a host name: letters, digits, "-" and ".".
bool ishostname(const std::string& s) {
  // s must not be empty, as front() is read; parselisten returns for an empty host before it gets
  // here.
  return s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
             s.npos &&
         s.front() != '-' && s.front() != '.';
}

/// Returns whether s is all digits and dots, as an IPv4 address would be.
bool looksnumeric(const std::string& s) {
  return s.find_first_not_of("0123456789.") == s.npos;
}

/// Returns "HOST:PORT" for sa, an IPv6 host in brackets.
std::string addrtext(const sockaddr* sa) {
  // The "?" stays when inet_ntop fails. The buffer is sized for IPv6 text, which is longer than
  // any IPv4 text.
  char host[INET6_ADDRSTRLEN] = "?";
  if (sa->sa_family == AF_INET6) {
    auto* six = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &six->sin6_addr, host, sizeof host);
    return std::string("[") + host + "]:" + std::to_string(ntohs(six->sin6_port));
  }
  auto* four = reinterpret_cast<const sockaddr_in*>(sa);
  inet_ntop(AF_INET, &four->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(four->sin_port));
}

/// Opens, binds and listens on one address; returns the socket or -1.
int listenon(const sockaddr* sa, socklen_t len, bool dualstack) {
  int fd = socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1)
    return -1;
  int one = 1, zero = 0;
  // Lets a restarted exporter bind while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set either way, because the default is a system setting. With 1, an IPv6 socket leaves the
  // same port free for an IPv4 one; with 0, it takes IPv4 clients too.
  if (sa->sa_family == AF_INET6)
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, dualstack ? &zero : &one, sizeof one);
  if (bind(fd, sa, len) != 0 || listen(fd, SOMAXCONN) != 0) {
    // close may overwrite errno, which the callers turn into their message and which listenany
    // also uses to choose its fallback.
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

/// Opens a socket for every address; one dual-stack IPv6 socket, else
/// IPv4 where the host has no IPv6.
bool listenany(const listenaddr& a, std::vector<int>& fds, std::string& why) {
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(a.port);
  six.sin6_addr = in6addr_any;
  int fd = listenon(reinterpret_cast<sockaddr*>(&six), sizeof six, true);
  // Only a host without usable IPv6 falls back. Another failure, such as a port in use, is
  // reported as it is, not hidden by a try on IPv4.
  if (fd == -1 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL)) {
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_port = htons(a.port);
    four.sin_addr.s_addr = htonl(INADDR_ANY);
    fd = listenon(reinterpret_cast<sockaddr*>(&four), sizeof four, false);
  }
  if (fd == -1) {
    why = a.text + ": " + std::strerror(errno);
    return false;
  }
  fds.push_back(fd);
  return true;
}
}  // namespace

// Splits at the last colon, so an IPv6 address keeps its own colons in the host: "::1:80" gives
// host "::1" and port "80", and is then refused for lacking brackets. The port is checked before
// the host, and a is filled along the way, so after a false return it may hold part of s.
bool parselisten(const std::string& s, listenaddr& a, std::string& why) {
  size_t colon = s.rfind(':');
  bool bracketed = s.starts_with('[');
  std::string host = colon == s.npos ? s : s.substr(0, colon);
  // "[::1]" has its last colon inside the brackets, so the host is cut to "[:"; not ending in "]",
  // it is told as a missing port. A bracketed host is never empty here, so back() may be read.
  if (colon == s.npos || (bracketed && s.find(']') == s.npos) ||
      (bracketed && host.back() != ']')) {
    why = bracketed && s.find(']') == s.npos
              ? "a bracket left open; give [IPV6]:PORT, as in [::1]:9788"
          : s.find_first_not_of("0123456789") == s.npos && !s.empty()
              ? "no host and no colon; give HOST:PORT, or :" + s + " for every address"
              : "no port; give HOST:PORT, as in " + s + ":9788";
    return false;
  }
  std::string_view port = std::string_view(s).substr(colon + 1);
  int64_t n = 0;
  // Digits are checked before the range, so "+80" and "80x" are told as no number, and the range
  // message is left for real numbers such as 65536.
  if (port.empty() || port.find_first_not_of("0123456789") != port.npos) {
    why = port.empty() ? "no port after the colon; give HOST:PORT, as in " + host + ":9788"
                       : "the port \"" + std::string(port) + "\" is not a number";
    return false;
  }
  if (!text::parseint(port, 1, 65535, n)) {
    why = "the port must be 1 to 65535";
    return false;
  }
  a.port = static_cast<int>(n);
  a.text = s;
  if (bracketed) {
    // The host both starts with "[" and ends with "]", so it has at least two characters. "[]:80"
    // leaves an empty host, which inet_pton refuses, so it is not taken for every address.
    a.host = host.substr(1, host.size() - 2);
    in6_addr six;
    if (inet_pton(AF_INET6, a.host.c_str(), &six) == 1)
      return true;
    why = "\"" + a.host + "\" is no IPv6 address (a zone is not taken)";
    return false;
  }
  a.host = host;
  if (host.empty())
    return true;
  if (host.find(':') != host.npos) {
    why = "an IPv6 address goes in brackets, as in [" + host + "]:" + std::string(port);
    return false;
  }
  // An IPv4 address in dotted-quad form only: getaddrinfo also takes
  // inet_aton's older forms ("0x0", "0x7f000001", "127.1", "0177.1"),
  // which would bind an address the text does not show.
  in_addr four;
  // Digits and dots must pass the strict inet_pton. Anything else must look like a name and also
  // be refused by inet_aton: "0x7f000001" has only name characters but reads as an address, so it
  // fails, while "0x-host" passes.
  bool good = looksnumeric(host) ? inet_pton(AF_INET, host.c_str(), &four) == 1
                                 : ishostname(host) && inet_aton(host.c_str(), &four) == 0;
  if (!good)
    why = looksnumeric(host) || inet_aton(host.c_str(), &four) != 0
              ? "\"" + host + "\" is no IPv4 address in the dotted form, as 127.0.0.1"
              : "\"" + host + "\" is no host name or address";
  return good;
}

// When a later address fails, the sockets opened before it stay in fds, still open, and are the
// caller's to deal with.
bool openlisten(const listenaddr& a, std::vector<int>& fds, std::string& why) {
  if (a.host.empty())
    return listenany(a, fds, why);
  addrinfo hints{}, *res = nullptr;
  // Without a socket type, getaddrinfo would list an address once for each type it knows.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string port = std::to_string(a.port);
  if (int e = getaddrinfo(a.host.c_str(), port.c_str(), &hints, &res); e != 0) {
    why = a.text + ": " + gai_strerror(e);
    return false;
  }
  bool ok = true;
  std::vector<std::string> seen;  // a name may give one address twice
  for (addrinfo* r = res; ok && r; r = r->ai_next) {
    // Compared as text with the port. Binding the same address a second time would fail as in use
    // and turn a good name into an error.
    std::string at = addrtext(r->ai_addr);
    if (std::find(seen.begin(), seen.end(), at) != seen.end())
      continue;
    seen.push_back(at);
    int fd = listenon(r->ai_addr, r->ai_addrlen, false);
    if (fd == -1) {
      why = (at == a.text ? at : a.text + " (" + at + ")") + ": " + std::strerror(errno);
      ok = false;
    } else {
      fds.push_back(fd);
    }
  }
  // Reached on failure too, because the loop ends through ok and does not return.
  freeaddrinfo(res);
  return ok;
}

bool systemdsockets(std::vector<int>& fds, std::string& why) {
  // libsystemd is loaded only here: with the libraries it pulls in
  // (gcrypt, lzma, zstd, lz4, cap) it added 750 KiB, a tenth, to the
  // exporter's resident memory at every start (scripts/bench exporters).
  void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  // The types come from the systemd header, but the functions are looked up at run time. With no
  // library both pointers are null, so one check covers every way to fail.
  auto listenfds =
      lib ? reinterpret_cast<decltype(&sd_listen_fds)>(dlsym(lib, "sd_listen_fds")) : nullptr;
  auto isinet =
      lib ? reinterpret_cast<decltype(&sd_is_socket_inet)>(dlsym(lib, "sd_is_socket_inet"))
          : nullptr;
  if (!listenfds || !isinet) {
    why = std::string("--web.systemd-socket: cannot load libsystemd: ") + dlerror();
    return false;
  }
  // The 1 removes systemd's variables from the environment, so child processes do not take the
  // sockets for theirs. A second call would find none.
  int n = listenfds(1);
  if (n <= 0) {
    why = n == 0 ? "--web.systemd-socket given, but no socket was passed: start the exporter "
                   "through its .socket unit, or listen with --web.listen-address"
                 : std::string("--web.systemd-socket: sd_listen_fds: ") + std::strerror(-n);
    return false;
  }
  for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + n; fd++) {
    // Either address family and any port (0) will do, but the socket must be a stream and
    // listening (1). Zero means no match and a negative value an error; both are refused.
    if (isinet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0) {
      why = "--web.systemd-socket: socket " + std::to_string(fd) +
            " from systemd is no listening TCP socket";
      return false;
    }
    fds.push_back(fd);
  }
  return true;
}

std::string socketname(int fd) {
  // Large enough for either family, which is not known until getsockname has filled it in.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
    return "?";
  return addrtext(reinterpret_cast<sockaddr*>(&ss));
}

}  // namespace web
