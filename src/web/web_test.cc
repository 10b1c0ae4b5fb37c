/*
 * Starts real HTTP doors on loopback ports inside the test process and checks the raw bytes they
 * answer; the landing page's escaping is checked without a door. The served fixture writes its
 * configuration to a temporary directory, has a reloader read it, and only then starts the door on
 * a listening socket. Tests fetch with a plain socket client and look at the status, headers and
 * metric lines. Metrics come from a callback that each test supplies, so a scrape can name its
 * door, block or throw.
 */
#include "web/web.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "version.h"

namespace web {

namespace {
using namespace std::chrono_literals;

TEST(Landing, PathIsText) {
  std::string page = landingpage("/m&\"<x>'");
  EXPECT_NE(page.find("<a href=\"/m&amp;&quot;&lt;x&gt;&#39;\">Metrics</a>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("Version " WHOSON_VERSION ".</p>"), std::string::npos) << page;
}

// prom:pw, at cost 4.
const char hash[] = "$2y$04$BrucxNGqgdtG.OVn.IKCYO1pIA1PZo2I9wB2EionNZPhFH5O7zIaC";

/// Returns a listening socket on a free loopback port, and sets port.
int listenany(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname below reads it back; two doors in
  // one process thus never clash.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), size), 0);
  EXPECT_EQ(listen(fd, 64), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
  port = ntohs(a.sin_port);
  return fd;
}

/// Returns all that port answers to a GET of path with the extra header
/// lines, "" when nothing comes within 5 s.
std::string get(int port, const std::string& path, const std::string& extra = "") {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // This bounds each recv, not the whole answer: a timed-out recv returns -1, ends the loop, and
  // whatever came before is still returned.
  timeval t{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // The loop below reads until the peer closes, so without "Connection: close" a kept connection
    // would cost the full 5 s. Each line in extra must bring its own CRLF, as the blank line
    // follows directly.
    std::string req =
        "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return out;
}

/// Returns the status code of an answer, 0 for none.
int code(const std::string& answer) {
  // "HTTP/1.1 " is 9 characters, so "HTTP/1.1 503 ..." gives 503.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

/// Returns one gauge family named name.
std::vector<prometheus::MetricFamily> family(const std::string& name) {
  prometheus::MetricFamily f{name, "A door's own.", prometheus::MetricType::Gauge, {}};
  f.metric.emplace_back().gauge.value = 1;
  return {f};
}

/// A door on a port of its own with the configuration text, serving what
/// scrape gives.
struct served {
  std::string dir;
  reloader config;
  door d;
  int port = 0;

  served(const std::string& text, scrapefn scrape, unsigned maxrequests = 40) {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char t[] = "/tmp/whoson-door-XXXXXX";
    dir = mkdtemp(t);
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // reloader starts.
    std::ofstream(dir + "/web.yml") << text;
    reloadstart(config, dir + "/web.yml");
    std::string why;
    EXPECT_EQ(reloadfirst(config, 10000, why), 1) << why;
    // The door keeps a pointer into this object, so a served must stay where it was built.
    d.config = &config;
    d.scrape = std::move(scrape);
    d.opts.maxrequests = maxrequests;
    EXPECT_TRUE(doorstart(d, {listenany(port)}, why)) << why;
  }
  ~served() {
    // The door goes first because it points at config; the directory goes last, after the reloader
    // that was given a file in it.
    EXPECT_TRUE(doorstop(d));
    EXPECT_TRUE(reloadstop(config, 10s));
    std::filesystem::remove_all(dir);
  }
};

TEST(Door, TwoInOneProcessServeTheirOwn) {
  served a("http_server_config:\n  headers:\n    Content-Security-Policy: door-a\n",
           [] { return family("door_a"); });
  served b(std::string("http_server_config:\n  headers:\n    Content-Security-Policy: "
                       "door-b\nbasic_auth_users:\n  prom: ") +
               hash + "\n",
           [] { return family("door_b"); });
  const std::string prom = "Authorization: Basic cHJvbTpwdw==\r\n";  // prom:pw
  // The texts are sought in the whole answer, headers included. Metrics are spelled door_a and
  // header values door-a, so a row can tell a leaked metric from a leaked header.
  const struct {
    served& s;
    const char* path;
    std::string extra;
    int code;
    const char *has, *hasnot;
  } cases[] = {
      {a, "/metrics", "", 200, "\ndoor_a 1\n", "door_b"},
      {a, "/metrics", prom, 200, "Content-Security-Policy: door-a\r\n", "door-b"},
      {a, "/", "", 200, "<h1>prometheus-whoson-exporter</h1>", "door_"},
      {b, "/metrics", "", 401, "Content-Security-Policy: door-b\r\n", "door_b"},
      {b, "/metrics", prom, 200, "\ndoor_b 1\n", "door_a"},
      {b, "/metrics", prom, 200, "Content-Security-Policy: door-b\r\n", "door-a"},
  };
  for (const auto& c : cases) {
    std::string out = get(c.s.port, c.path, c.extra);
    EXPECT_EQ(code(out), c.code) << out;
    EXPECT_NE(out.find(c.has), out.npos) << out;
    EXPECT_EQ(out.find(c.hasnot), out.npos) << out;
  }
}

/// Scrapes held until let go, as a list on a dead network filesystem holds them.
struct hold {
  std::mutex lock;
  std::condition_variable changed;
  unsigned held = 0;
  bool go = false;

  std::vector<prometheus::MetricFamily> scrape() {
    std::unique_lock<std::mutex> l(lock);
    held++;
    changed.notify_all();
    // Waiting releases the lock, which lets a second scrape in to be counted. Once go is set,
    // later scrapes pass straight through.
    changed.wait(l, [&] { return go; });
    return family("held");
  }
  void letgo() {
    std::lock_guard<std::mutex> l(lock);
    go = true;
    changed.notify_all();
  }
  bool waitfor(unsigned n) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, 10s, [&] { return held >= n; });
  }
};

TEST(Door, HeldScrapesHoldNoOtherAnswer) {
  // Declared before the door, so it outlives the door whose scrapes refer to it.
  hold h;
  served s(
      std::string("rate_limit:\n  interval: 1h\n  burst: 7\nbasic_auth_users:\n  prom: ") + hash +
          "\n",
      [&] { return h.scrape(); }, 2);
  const std::string prom = "Authorization: Basic cHJvbTpwdw==\r\n";
  // A deferred task would not run until its get(), and waitfor would never see two scrapes held.
  auto first = std::async(std::launch::async, [&] { return get(s.port, "/metrics", prom); });
  auto second = std::async(std::launch::async, [&] { return get(s.port, "/metrics", prom); });
  ASSERT_TRUE(h.waitfor(2));
  // Both held: beyond them 503 at once, and every other answer comes.
  const struct {
    const char* path;
    std::string extra;
    int code;
  } cases[] = {
      {"/metrics", prom, 503},
      {"/", prom, 200},
      {"/metrics", "", 401},
      {"/metrics", "Authorization: Basic cHJvbTp3cm9uZw==\r\n", 401},  // prom:wrong, hashed
      {"/nowhere", prom, 404},
      {"/", prom, 429},  // the seven tokens taken
  };
  // Order matters: the two held requests and the first five rows spend the burst of 7, refusals
  // included, and with a 1h interval the sixth row finds none left. The rows must also finish
  // before the held clients' 5 s receive timeout.
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(code(get(s.port, c.path, c.extra)), c.code) << c.path << " " << c.extra;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << c.path << " " << c.extra;
  }
  h.letgo();
  for (auto* f : {&first, &second}) {
    std::string out = f->get();
    EXPECT_EQ(code(out), 200) << out;
    EXPECT_NE(out.find("\nheld 1\n"), out.npos) << out;
  }
}

TEST(Door, AScrapeThatThrowsAnswers500) {
  // The return type is spelled out because a lambda that only throws would deduce void.
  served s("", []() -> std::vector<prometheus::MetricFamily> { throw std::bad_alloc(); });
  EXPECT_EQ(code(get(s.port, "/metrics")), 500);
  // A second request shows that the door still serves after the throw.
  EXPECT_EQ(code(get(s.port, "/")), 200);
}

}  // namespace

}  // namespace web
