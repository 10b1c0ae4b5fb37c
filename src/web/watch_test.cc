#include "web/watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace web {

namespace {
using namespace std::chrono_literals;

/// A connected pair of sockets: the server's end and the client's.
struct pair {
  int server, client;
  pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server = fds[0], client = fds[1];
  }
  ~pair() {
    close(server);
    close(client);
  }
  /// Returns whether the server's end was shut down, waiting up to ms.
  bool shut(int ms) const {
    pollfd p{client, POLLIN, 0};
    char c;
    return poll(&p, 1, ms) == 1 && recv(client, &c, 1, MSG_DONTWAIT) == 0;
  }
};

TEST(Watch, HeadersWithinTheBound) {
  connwatch c;
  watchstart(c, 300ms);
  pair silent, served, kept;
  watched* s = watchopen(c, silent.server);
  watched* h = watchopen(c, served.server);
  watched* k = watchopen(c, kept.server);
  watchheaders(c, h);
  watchheaders(c, k);
  // Bytes that trickle in do not count: only the headers' end does.
  EXPECT_FALSE(silent.shut(100));
  EXPECT_TRUE(silent.shut(5000));
  EXPECT_FALSE(served.shut(500));  // its request is being answered
  watchanswered(c, k);             // kept alive: the next request's headers are bounded too
  EXPECT_FALSE(kept.shut(100));
  EXPECT_TRUE(kept.shut(5000));
  watchclose(c, s);
  watchclose(c, h);
  watchclose(c, k);
  watchstop(c);
}

TEST(Watch, AHandedConnectionIsDueFromItsOpening) {
  // One held elsewhere for 700 ms before its server watched it has 300 ms
  // left, however many the server watched before it.
  connwatch c;
  watchstart(c, 1000ms);
  pair first, handed;
  watched* f = watchopen(c, first.server);
  watchhanded(c, handed.server, std::chrono::steady_clock::now() - 700ms);
  watched* h = watchopen(c, handed.server);
  EXPECT_TRUE(handed.shut(800));
  EXPECT_FALSE(first.shut(0));
  EXPECT_TRUE(first.shut(5000));
  watchclose(c, f);
  watchclose(c, h);
  watchstop(c);
}

TEST(Watch, AClientThatLeftIsShutDownAtOnce) {
  connwatch c;
  watchstart(c, 60s);
  pair gone, there, sent;
  watched* g = watchopen(c, gone.server);
  watched* t = watchopen(c, there.server);
  watched* s = watchopen(c, sent.server);
  shutdown(gone.client, SHUT_WR);  // no request can come now
  // A request sent whole before the client's end is the server's to read.
  ASSERT_EQ(send(sent.client, "GET / HTTP/1.0\r\n\r\n", 18, 0), 18);
  shutdown(sent.client, SHUT_WR);
  EXPECT_TRUE(gone.shut(2000));
  EXPECT_FALSE(there.shut(600));
  EXPECT_FALSE(sent.shut(10));
  watchclose(c, g);
  watchclose(c, t);
  watchclose(c, s);
  watchstop(c);
}

TEST(Watch, AClosedConnectionIsForgotten) {
  connwatch c;
  watchstart(c, 100ms);
  pair p;
  watchclose(c, watchopen(c, p.server));
  EXPECT_FALSE(p.shut(600));  // never shut down once closed: its socket may be another's
  watchstop(c);
  // Nothing is watched without a record, as when memory runs out.
  watchheaders(c, nullptr);
  watchanswered(c, nullptr);
  watchclose(c, nullptr);
}
}  // namespace

}  // namespace web
