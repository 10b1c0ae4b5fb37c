#include "web/sniff.h"

#include <gnutls/gnutls.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "web/testdata.h"

namespace web {

namespace {

/// Answers every request "hello".
MHD_Result hello(void*,
                 MHD_Connection* c,
                 const char*,
                 const char*,
                 const char*,
                 const char*,
                 size_t*,
                 void**) {
  static char text[] = "hello";
  MHD_Response* r = MHD_create_response_from_buffer(5, text, MHD_RESPMEM_PERSISTENT);
  MHD_Result q = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return q;
}

/// A TLS daemon with a sniffer in front, on a socket of the abstract
/// namespace (nothing left on disk), as the exporter starts one.
struct door {
  std::string cert = fixture("server.crt"), key = fixture("server.key");
  sockaddr_un addr{};
  socklen_t len = 0;
  MHD_Daemon* daemon = nullptr;
  sniffhandle sniff;

  explicit door(sniffbounds bounds) {
    static int n;
    std::string name = "whoson-sniff-test-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 64) != 0)
      ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
    daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TLS | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC, 0,
        nullptr, nullptr, hello, nullptr, MHD_OPTION_THREAD_POOL_SIZE, 2u,
        MHD_OPTION_HTTPS_MEM_CERT, cert.c_str(), MHD_OPTION_HTTPS_MEM_KEY, key.c_str(),
        MHD_OPTION_CONNECTION_TIMEOUT, 5u, MHD_OPTION_END);
    EXPECT_TRUE(daemon);
    std::string why;
    sniff = sniffstart(fd, daemon, bounds, why);
    EXPECT_TRUE(sniff) << why;
  }
  ~door() {
    sniff.reset();
    if (daemon)
      MHD_stop_daemon(daemon);
  }

  /// Returns a new connection to the door.
  int connect() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len), 0);
    return fd;
  }
};

/// Returns all that fd gets until it is closed, or ms pass.
std::string readall(int fd, int ms = 5000) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) == 1) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    out.append(buf, n);
  }
  return out;
}

/// Returns whether fd was closed by its peer within ms.
bool closedwithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  char b;
  return poll(&p, 1, ms) == 1 && recv(fd, &b, 1, MSG_DONTWAIT) == 0;
}

/// Returns what a TLS client gets back for a request on fd; "" when the
/// handshake fails.
std::string overtls(int fd) {
  gnutls_certificate_credentials_t creds;
  gnutls_certificate_allocate_credentials(&creds);
  gnutls_session_t c;
  gnutls_init(&c, GNUTLS_CLIENT);
  gnutls_set_default_priority(c);
  gnutls_credentials_set(c, GNUTLS_CRD_CERTIFICATE, creds);
  gnutls_transport_set_int(c, fd);
  gnutls_handshake_set_timeout(c, 5000);
  int e;
  while ((e = gnutls_handshake(c)) < 0 && !gnutls_error_is_fatal(e)) {
  }
  std::string out;
  if (e == 0) {
    const char request[] = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    gnutls_record_send(c, request, sizeof request - 1);
    char buf[4096];
    ssize_t n;
    while ((n = gnutls_record_recv(c, buf, sizeof buf)) > 0 || n == GNUTLS_E_AGAIN)
      if (n > 0)
        out.append(buf, n);
  }
  gnutls_deinit(c);
  gnutls_certificate_free_credentials(creds);
  return out;
}

TEST(Sniff, FirstBytes) {
  door d({std::chrono::seconds(5), 0});
  std::string answer = "HTTP/1.1 400 Bad Request\r\n";
  std::string length = "Content-Length: " + std::to_string(plainline.size()) + "\r\n";
  const struct {
    std::string sent;
    bool plain;  // answered 400
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"HEAD / HTTP/1.0\r\n\r\n", true},
      {std::string("\0\0\0", 3), true},
      {"\x80", true},  // an SSL 2 hello: no TLS handshake record
      {"G", true},     // the rest never comes: answered all the same
  };
  for (const auto& c : cases) {
    int fd = d.connect();
    send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
    std::string out = readall(fd);
    EXPECT_EQ(out.substr(0, answer.size()), answer) << c.sent;
    EXPECT_NE(out.find(length), out.npos) << out;
    EXPECT_TRUE(out.ends_with("\r\n\r\n" + std::string(plainline))) << out;
    close(fd);
  }
  // A TLS client is served by the daemon, before and after them.
  for (int i = 0; i < 2; i++) {
    int fd = d.connect();
    std::string out = overtls(fd);
    EXPECT_TRUE(out.starts_with("HTTP/1.1 200")) << out;
    EXPECT_TRUE(out.ends_with("hello")) << out;
    close(fd);
  }
  // A client that leaves at once costs nothing.
  close(d.connect());
  int fd = d.connect();
  EXPECT_TRUE(overtls(fd).ends_with("hello"));
  close(fd);
}

TEST(Sniff, BoundsHold) {
  // A client that sends nothing is closed once its wait is up, whatever
  // the others do.
  door d({std::chrono::milliseconds(1000), 3});
  int silent = d.connect(), first = d.connect();
  send(first, "\x16", 1, MSG_NOSIGNAL);  // to the daemon, where its own timeout holds it
  EXPECT_FALSE(closedwithin(silent, 300));
  EXPECT_TRUE(closedwithin(silent, 3000));
  close(silent);

  // At the limit, counting the daemon's connection, a new one is closed
  // at once and the held ones are kept.
  int a = d.connect(), b = d.connect(), over = d.connect();
  EXPECT_TRUE(closedwithin(over, 150));
  EXPECT_FALSE(closedwithin(a, 50));
  close(over);
  close(a);
  close(b);
  close(first);

  // Stopping closes what it holds.
  door e({std::chrono::seconds(30), 0});
  int held = e.connect();
  EXPECT_FALSE(closedwithin(held, 100));
  e.sniff.reset();
  EXPECT_TRUE(closedwithin(held, 1000));
  close(held);
}

TEST(Sniff, EachClosedAtItsOwnDeadline) {
  // A silent connection waits 2 s from its opening; an answered one is
  // drained for a second from its answer, or less when its wait ends
  // sooner; one that leaves goes at once, the others keeping their times.
  using ms = std::chrono::milliseconds;
  door d({ms(2000), 0});
  auto start = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - start);
  };
  struct conn {
    const char* what;
    ms plain;        // when it sends plain HTTP; never when negative
    ms least, most;  // when it is closed, from the opening
    int fd = -1;
    ms closed{-1};
  } cases[] = {
      {"silent", ms(-1), ms(1800), ms(2600)},
      {"answered at once", ms(0), ms(800), ms(1600)},
      {"answered late, its wait ending first", ms(1500), ms(1800), ms(2400)},
  };
  close(d.connect());  // leaves at once, before the others
  for (auto& c : cases)
    c.fd = d.connect();
  int left = d.connect();
  close(left);  // leaves behind them
  // An answered connection's end shows as a refused send; a silent one's
  // as the end of what it reads, as a send would answer it.
  while (since() < ms(3500)) {
    for (auto& c : cases) {
      if (c.closed >= ms(0))
        continue;
      bool sent = c.plain >= ms(0) && since() >= c.plain;
      if (sent && send(c.fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL) < 0 && errno == EPIPE)
        c.closed = since();
      if (!sent && c.plain < ms(0) && closedwithin(c.fd, 0))
        c.closed = since();
    }
    std::this_thread::sleep_for(ms(20));
  }
  for (auto& c : cases) {
    EXPECT_GE(c.closed, c.least) << c.what;
    EXPECT_LE(c.closed, c.most) << c.what << ": " << c.closed.count() << " ms";
    close(c.fd);
  }
}

}  // namespace

}  // namespace web
