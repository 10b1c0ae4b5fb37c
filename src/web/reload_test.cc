#include "web/reload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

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

bool good() {
  return reloadfamily().metric.at(0).gauge.value == 1;
}

bool has(const char* user) {
  return inforce()->config.users.count(user) > 0;
}

// One watcher per process: the whole life of one, in order.
TEST(Reload, EditsWhileRunning) {
  char t[] = "/tmp/whoson-reload-XXXXXX";
  std::string dir = mkdtemp(t), path = dir + "/web.yml";
  save(path, users({"prom"}));
  reloadstart(path);
  std::string why;
  ASSERT_EQ(reloadfirst(10000, why), 1) << why;
  EXPECT_TRUE(has("prom"));
  EXPECT_TRUE(good());

  // A good edit, seen by the watcher alone.
  save(path, users({"new"}));
  EXPECT_TRUE(within(5, [] { return has("new") && !has("prom"); }));
  EXPECT_TRUE(good());

  // What cannot be honoured leaves the configuration in force, whole.
  const std::string bads[] = {
      "basic_auth_users: [\n",
      "nosuch: 1\n",
      users({"other"}) + "basic_auth_users:\n",
      "# everything else still to come\n",  // half written, or turning auth off
      users({"x"}).substr(0, 40),
  };
  for (const std::string& bad : bads) {
    std::string round = "round" + std::to_string(&bad - bads);
    save(path, users({"new", round.c_str()}));
    reloadnow();
    ASSERT_TRUE(within(5, [&] { return has(round.c_str()) && good(); })) << bad;
    auto kept = inforce();
    save(path, bad);
    reloadnow();
    EXPECT_TRUE(within(5, [] { return !good(); })) << bad;
    EXPECT_EQ(inforce(), kept) << bad;
    EXPECT_TRUE(has("new")) << bad;
  }

  // A good edit after them applies.
  save(path, users({"last"}));
  EXPECT_TRUE(within(5, [] { return has("last") && !has("new") && good(); }));
  EXPECT_TRUE(reloadstop());
  std::filesystem::remove_all(dir);
}

}  // namespace
