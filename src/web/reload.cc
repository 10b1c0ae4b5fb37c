// The web configuration in force.
#include "web/reload.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "reading/cli.h"

namespace {
// Under a mutex rather than in a std::atomic<std::shared_ptr>: libstdc++
// locks that with a bit of the pointer and fences that ThreadSanitizer
// cannot follow, so every reading looked like a race.
std::mutex currentlock;  // guards current
std::shared_ptr<const liveconfig> current = std::make_shared<const liveconfig>();
std::atomic<bool> lastgood{true};

std::string path;
std::mutex lock;  // guards what follows; never held in a read
std::condition_variable wake;
bool asked = false, stopping = false, done = false;
int first = 0;  // as reloadfirst returns it
std::string firstwhy;
std::thread watcher;

/// Reads the configuration into next, with its TLS state and its users;
/// false with why set when it cannot be honoured in place of was (null at
/// the start).
bool readnext(const liveconfig* was, liveconfig& next, std::string& why) {
  if (!loadwebconfig(path, next.config, why))
    return false;
  if (next.config.tls.on && !(next.tls = tlsmake(next.config.tls, why))) {
    why = path + ": " + why;
    return false;
  }
  if (std::string w = was ? weakening(was->config, next.config) : ""; !w.empty()) {
    why = path + ": " + w + "; the configuration in force stays";
    return false;
  }
  next.users = makeusers(next.config.users);
  return true;
}

/// Returns whether a file that files lists changed since it was read.
bool changed(const std::vector<std::pair<std::string, stamp>>& files) {
  for (const auto& [name, s] : files)
    if (!(stampof(name) == s))
      return true;
  return false;
}

/// Says what a good reading changed: a renewed certificate, or the rest.
void sayapplied(const liveconfig& was, const liveconfig& now) {
  if (now.config.tls.cert != was.config.tls.cert)
    complain("serving the renewed certificate" +
             (now.config.tls.certfile.empty() ? "" : " " + now.config.tls.certfile));
  else
    complain(path + ": read again");
}

/// The watcher: reads the configuration, then again whenever one of its
/// files changes or it is asked to, until stopped.
void watch() {
  std::vector<std::pair<std::string, stamp>> tried;
  for (bool start = true;; start = false) {
    auto was = inforce();
    auto next = std::make_shared<liveconfig>();
    std::string why;
    bool good = readnext(start ? nullptr : was.get(), *next, why);
    tried = next->config.files;
    if (good) {
      {
        std::lock_guard<std::mutex> hold(currentlock);
        current = next;
      }
      if (!start)
        sayapplied(*was, *next);
    } else if (!start) {
      complain(why);
    }
    lastgood = good;
    std::unique_lock<std::mutex> hold(lock);
    if (start) {
      first = good ? 1 : -1;
      firstwhy = why;
      wake.notify_all();
      if (!good)
        break;
    }
    for (;;) {
      wake.wait_for(hold, std::chrono::milliseconds(reloadperiod),
                    [] { return asked || stopping; });
      if (stopping || asked)
        break;
      hold.unlock();
      bool moved = changed(tried);
      hold.lock();
      if (moved)
        break;
    }
    asked = false;
    if (stopping)
      break;
  }
  std::lock_guard<std::mutex> hold(lock);
  done = true;
  wake.notify_all();
}
}  // namespace

void reloadstart(const std::string& p) {
  path = p;
  if (path.empty()) {
    first = 1;
    return;
  }
  watcher = std::thread(watch);
}

int reloadfirst(int ms, std::string& why) {
  std::unique_lock<std::mutex> hold(lock);
  wake.wait_for(hold, std::chrono::milliseconds(ms), [] { return first != 0; });
  why = firstwhy;
  return first;
}

void reloadnow() {
  std::lock_guard<std::mutex> hold(lock);
  asked = true;
  wake.notify_all();
}

bool reloadstop() {
  if (!watcher.joinable())
    return true;
  std::unique_lock<std::mutex> hold(lock);
  stopping = true;
  wake.notify_all();
  bool ended = wake.wait_for(hold, std::chrono::milliseconds(100), [] { return done; });
  hold.unlock();
  if (ended)
    watcher.join();
  else
    watcher.detach();
  return ended;
}

std::shared_ptr<const liveconfig> inforce() {
  std::lock_guard<std::mutex> hold(currentlock);
  return current;
}

prometheus::MetricFamily reloadfamily() {
  prometheus::MetricFamily f{"whoson_exporter_config_last_reload_successful",
                             "Whether the last reading of the web configuration was honoured.",
                             prometheus::MetricType::Gauge,
                             {}};
  prometheus::ClientMetric m;
  m.gauge.value = lastgood ? 1 : 0;
  f.metric.push_back(m);
  return f;
}
