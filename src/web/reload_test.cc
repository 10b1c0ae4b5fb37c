#include "web/reload.h"

#include "web/ratelimit.h"
#include "web/testdata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace web {

namespace {
using namespace std::chrono_literals;

const char hash[] = "$2b$04$isRCLq14H7x3KAdvu7vEsuBnepPLia5NPczWrXnEBNBS4srOgxNlu";

/// Puts text at path whole, by a rename, as an editor saves.
void save(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new") << text;
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

/// Returns the configuration's users with text for their names' list.
std::string users(std::initializer_list<const char*> names) {
  std::string out = "basic_auth_users:\n";
  for (const char* n : names)
    out += std::string("  ") + n + ": " + hash + "\n";
  return out;
}

/// Returns whether check comes true within seconds.
template <typename F>
bool within(double seconds, F check) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!check()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool good(const reloader& r) {
  return reloadfamily(r).metric.at(0).gauge.value == 1;
}

bool has(reloader& r, const char* user) {
  return inforce(r)->users.hashes.count(user) > 0;
}

// One watcher per process: the whole life of one, in order.
TEST(Reload, EditsWhileRunning) {
  char t[] = "/tmp/whoson-reload-XXXXXX";
  std::string dir = mkdtemp(t), path = dir + "/web.yml";
  save(path, users({"prom"}));
  reloader r;
  reloadstart(r, path);
  std::string why;
  ASSERT_EQ(reloadfirst(r, 10000, why), 1) << why;
  EXPECT_TRUE(has(r, "prom"));
  EXPECT_TRUE(good(r));

  // A good edit, seen by the watcher alone.
  save(path, users({"new"}));
  EXPECT_TRUE(within(5, [&] { return has(r, "new") && !has(r, "prom"); }));
  EXPECT_TRUE(good(r));

  // What cannot be honoured leaves the configuration in force, whole.
  const std::string bads[] = {
      "basic_auth_users: [\n",
      "nosuch: 1\n",
      users({"other"}) + "basic_auth_users:\n",
      // Turning TLS on: the listening sockets are plain; not even SIGHUP takes it.
      users({"new"}) + "tls_server_config:\n  cert_file: " TESTDATA
                       "/server.crt\n  key_file: " TESTDATA "/server.key\n",
      users({"x"}).substr(0, 40),
  };
  for (const std::string& bad : bads) {
    std::string round = "round" + std::to_string(&bad - bads);
    save(path, users({"new", round.c_str()}));
    reloadnow(r);
    ASSERT_TRUE(within(5, [&] { return has(r, round.c_str()) && good(r); })) << bad;
    auto kept = inforce(r);
    save(path, bad);
    reloadnow(r);
    EXPECT_TRUE(within(5, [&] { return !good(r); })) << bad;
    EXPECT_EQ(inforce(r), kept) << bad;
    EXPECT_TRUE(has(r, "new")) << bad;
  }

  // A good edit after them applies.
  save(path, users({"last"}));
  EXPECT_TRUE(within(5, [&] { return has(r, "last") && !has(r, "new") && good(r); }));
  EXPECT_TRUE(reloadstop(r, 10s));
  std::filesystem::remove_all(dir);
}

/// A folder of its own for a test's configuration file, removed after it.
struct scratch {
  std::string dir, path;
  scratch() {
    char t[] = "/tmp/whoson-reload-XXXXXX";
    dir = mkdtemp(t);
    path = dir + "/web.yml";
  }
  ~scratch() { std::filesystem::remove_all(dir); }
};

/// Returns how many times line is in text.
size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(line, at)) != text.npos; at += line.size())
    n++;
  return n;
}

/// Asks r to read again up to 200 times, 0.5 ms apart, for no more than
/// 0.3 s: the reloader says a repeated line at most once a second, so a
/// storm that a loaded machine stretched past that would rightly say it
/// twice.
void storm(reloader& r) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  for (int i = 0; i < 200 && std::chrono::steady_clock::now() < end; i++) {
    reloadnow(r);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

TEST(Reload, AWeakeningEditTakesSIGHUP) {
  const std::string tls = "tls_server_config:\n  cert_file: " TESTDATA
                          "/server.crt\n  key_file: " TESTDATA "/server.key\n";
  const struct {
    const char* what;
    std::string was, next;
  } cases[] = {
      {"users dropped", users({"prom"}), ""},
      {"headers dropped", "http_server_config:\n  headers:\n    X-Frame-Options: deny\n", ""},
      {"rate loosened", "rate_limit:\n  interval: 1s\n  burst: 2\n",
       "rate_limit:\n  interval: 1s\n  burst: 20\n"},
      {"rate dropped", "rate_limit:\n  interval: 1s\n  burst: 2\n", ""},
      {"min_version lowered", tls + "  min_version: TLS13\n", tls + "  min_version: TLS12\n"},
  };
  for (const auto& c : cases) {
    scratch s;
    save(s.path, c.was);
    webconfig was, next;
    std::string why;
    ASSERT_TRUE(loadwebconfig(s.path, was, why)) << c.what << ": " << why;
    reloader r;
    reloadstart(r, s.path);
    ASSERT_EQ(reloadfirst(r, 10000, why), 1) << c.what << ": " << why;
    auto kept = inforce(r);
    save(s.path, c.next);
    ASSERT_TRUE(loadwebconfig(s.path, next, why)) << c.what << ": " << why;
    if (weakening(was, next).empty()) {
      // weakening() does not cover it yet: nothing here to hold it back.
      ADD_FAILURE() << c.what << ": not a weakening";
      EXPECT_TRUE(reloadstop(r, 10s));
      continue;
    }
    // Refused from the watcher, once the file settled: the last good stays.
    EXPECT_TRUE(within(5, [&] { return !good(r); })) << c.what;
    EXPECT_EQ(inforce(r), kept) << c.what;
    // SIGHUP is the operator's word: it takes it.
    reloadnow(r);
    EXPECT_TRUE(within(5, [&] { return good(r) && inforce(r) != kept; })) << c.what;
    EXPECT_TRUE(reloadstop(r, 10s));
  }
}

TEST(Reload, AFileIsTakenOnceItSettled) {
  // Written in place a user a line, each line a little after the watcher
  // looked: every part is a good configuration, none of them taken.
  scratch s;
  save(s.path, users({"first"}));
  reloader r;
  reloadstart(r, s.path);
  std::string why;
  ASSERT_EQ(reloadfirst(r, 10000, why), 1) << why;
  auto kept = inforce(r);
  {
    std::ofstream f(s.path);
    f << "basic_auth_users:\n";
    for (int i = 0; i < 15; i++) {
      f << "  u" << i << ": " << hash << "\n" << std::flush;
      std::this_thread::sleep_for(std::chrono::milliseconds(reloadperiod / 5));
      ASSERT_EQ(inforce(r), kept) << "taken after " << i + 1 << " lines";
    }
  }
  EXPECT_TRUE(within(5, [&] { return has(r, "u14") && good(r); }));
  EXPECT_EQ(inforce(r)->users.hashes.size(), 15u);
  EXPECT_TRUE(reloadstop(r, 10s));
}

TEST(Reload, TheSameBytesDoNothing) {
  scratch s;
  save(s.path, users({"prom"}));
  text::logger log;
  reloader r;
  r.log = &log;
  reloadstart(r, s.path);
  std::string why;
  ASSERT_EQ(reloadfirst(r, 10000, why), 1) << why;
  auto kept = inforce(r);
  testing::internal::CaptureStderr();
  // The same bytes saved again, and SIGHUPs: no new snapshot (nor its decoy).
  save(s.path, users({"prom"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * reloadperiod));
  for (int i = 0; i < 50; i++)
    reloadnow(r);
  std::this_thread::sleep_for(std::chrono::milliseconds(reloadperiod));
  EXPECT_EQ(inforce(r), kept);
  // A storm of SIGHUPs over a refused file says it once; over a good
  // change they are one reading and one more.
  save(s.path, "nosuch: 1\n");
  storm(r);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * reloadperiod));
  EXPECT_FALSE(good(r));
  save(s.path, users({"next"}));
  storm(r);
  EXPECT_TRUE(within(5, [&] { return has(r, "next") && good(r); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * reloadperiod));
  std::string said = testing::internal::GetCapturedStderr();
  // Each storm over the bytes in force says "unchanged" once.
  EXPECT_EQ(count(said, "nosuch: unknown key"), 1u) << said;
  EXPECT_EQ(count(said, "read again"), 1u) << said;
  EXPECT_EQ(count(said, "msg=unchanged"), 2u) << said;
  EXPECT_EQ(count(said, "\n"), 4u) << said;
  EXPECT_TRUE(reloadstop(r, 10s));
}

TEST(Snapshot, WhatKindOfRefusal) {
  const struct {
    std::string path;
    const char* fault;
    std::string why;  // what the reason holds
  } cases[] = {
      {testdata + "/none.yml", "missing", "No such file or directory"},
      {testdata, "unreadable", ": is a directory"},
      {testdata + "/two-faults.bad.yml", "invalid", "hash ($2y$, $2b$ or $2a$); rate_limit"},
      {testdata + "/half-written.bad.yml", "incomplete", ": incomplete: the file ends mid-way"},
      {testdata + "/cut-key.bad.yml", "incomplete",
       ": incomplete: " + testdata + "/cut.key ends mid-way, in a PEM block; " + testdata +
           "/cut.key: key_file: its PEM block ends mid-way"},
  };
  for (const auto& c : cases) {
    snapshot next;
    std::string why, fault;
    EXPECT_FALSE(makesnapshot(c.path, nullptr, false, next, why, fault)) << c.path;
    EXPECT_EQ(fault, c.fault) << c.path;
    EXPECT_NE(why.find(c.why), why.npos) << why;
  }
}

TEST(Snapshot, WhatWouldThrowIsRefused) {
  // An interval too long for any clock, in a number too long for a double.
  scratch s;
  const std::string texts[] = {
      "rate_limit:\n  interval: 1" + std::string(400, '0') + "s\n  burst: 1\n",
      "rate_limit:\n  interval: 2600000h\n  burst: 1\n",
  };
  for (const std::string& text : texts) {
    save(s.path, text);
    snapshot next;
    std::string why;
    std::string fault;
    bool made = makesnapshot(s.path, nullptr, false, next, why, fault);
    // Refused, or taken with the interval saturated: never a wrapped one,
    // which let every request through.
    EXPECT_TRUE(made || !why.empty()) << text.substr(0, 40);
    if (made) {
      ratebucket b = makebucket(next.interval, next.burst);
      EXPECT_TRUE(ratetake(b, std::chrono::hours(1))) << text.substr(0, 40);
      EXPECT_FALSE(ratetake(b, std::chrono::hours(2))) << text.substr(0, 40);
    }
  }
}

}  // namespace

}  // namespace web
