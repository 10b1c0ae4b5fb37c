// The web configuration in force.
#include "web/reload.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cmath>
#include <exception>
#include <limits>

#include "exposition/family.h"
#include "text/complain.h"

namespace web {

namespace {
/// Returns the names of files.
std::vector<std::string> namesof(const std::vector<std::pair<std::string, stamp>>& files) {
  std::vector<std::string> names;
  for (const auto& f : files)
    names.push_back(f.first);
  return names;
}

/// Looks at the files names, the configuration first: their stamps, and
/// a digest of their names and what each holds (or why it cannot be
/// read), so that bytes rewritten unchanged read as no change.
filelook lookat(const std::vector<std::string>& names) {
  filelook l;
  std::string all;
  for (size_t i = 0; i < names.size(); i++) {
    std::string text;
    stamp s;
    std::string err = readcapped(names[i], i == 0 ? configcap : pemcap, text, s);
    l.files.emplace_back(names[i], s);
    all.append(names[i]).append(1, '\0').append(err.empty() ? "+" : "-" + err);
    all.append(text).append(1, '\0');
  }
  unsigned char d[32];
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, all.data(), all.size(), d) == 0)
    l.digest.assign(reinterpret_cast<char*>(d), sizeof d);
  return l;
}

/// Returns whether a file that files lists changed since it was stamped.
bool changed(const std::vector<std::pair<std::string, stamp>>& files) {
  for (const auto& [name, s] : files)
    if (!(stampof(name) == s))
      return true;
  return false;
}

/// Says what a good reading changed: a renewed certificate, or the rest.
void sayapplied(const reloader& r, const snapshot& was, const snapshot& now) {
  if (now.config.tls.cert != was.config.tls.cert)
    text::complain("serving the renewed certificate" +
                   (now.config.tls.certfile.empty() ? "" : " " + now.config.tls.certfile));
  else
    text::complain(r.path + ": read again");
}

/// Reads the configuration again, unless its bytes are those in force or
/// those last refused (seen: the files as the watcher last found them,
/// when it asks); asked when SIGHUP asked, start for the first reading.
/// Returns whether what was read is in force, with why set when not.
bool reread(reloader& r, bool asked, bool start, const filelook* seen, std::string& why) {
  filelook before =
      seen ? *seen : lookat(start ? std::vector<std::string>{r.path} : namesof(r.known.files));
  auto was = inforce(r);
  if (!start && !before.digest.empty()) {
    // The same bytes again: nothing to do, nor to say again.
    if (before.digest == was->digest) {
      r.known = before;
      r.refused.clear();
      r.lastgood = true;
      return true;
    }
    if (before.digest == r.refused && !(asked && r.refusedweak)) {
      r.known = before;
      return false;
    }
  }
  auto next = std::make_shared<snapshot>();
  bool weak = false;
  bool good = makesnapshot(r.path, start ? nullptr : was.get(), asked, *next, why, weak);
  // The digest of what was read, unless the files moved while it was read.
  filelook after = lookat(namesof(next->config.files));
  next->digest = after.files == next->config.files ? after.digest : "";
  r.known = {next->config.files, next->digest};
  if (good) {
    {
      std::lock_guard<std::mutex> hold(r.currentlock);
      r.current = next;
    }
    r.refused.clear();
    if (!start)
      sayapplied(r, *was, *next);
  } else {
    // Said once for each change of the files' bytes.
    if (!start && (next->digest.empty() || next->digest != r.refused))
      text::complain(why);
    r.refused = next->digest;
    r.refusedweak = weak;
  }
  r.lastgood = good;
  return good;
}

/// One look of the watcher's: a change is read once the files held still
/// (stamps and bytes) since the look before.
void look(reloader& r) {
  if (!changed(r.known.files)) {
    r.pending.reset();
    return;
  }
  filelook now = lookat(namesof(r.known.files));
  if (r.pending && r.pending->files == now.files && r.pending->digest == now.digest) {
    r.pending.reset();
    std::string why;
    reread(r, false, false, &now, why);
  } else {
    r.pending = std::move(now);
  }
}

/// The watcher: reads the configuration, then again whenever its files
/// changed and settled, or it is asked to, until stopped.
void watch(reloader& r) {
  std::string why;
  bool good = reread(r, false, true, nullptr, why);
  std::unique_lock<std::mutex> hold(r.lock);
  r.first = good ? 1 : -1;
  r.firstwhy = why;
  r.wake.notify_all();
  while (good && !r.stopping) {
    r.wake.wait_for(hold, std::chrono::milliseconds(reloadperiod),
                    [&] { return r.asked || r.stopping; });
    if (r.stopping)
      break;
    // SIGHUPs that came while a reading ran are one more reading.
    bool asked = r.asked;
    r.asked = false;
    hold.unlock();
    if (asked) {
      r.pending.reset();
      reread(r, true, false, nullptr, why);
    } else {
      look(r);
    }
    hold.lock();
  }
  r.done = true;
  r.wake.notify_all();
}
}  // namespace

bool makesnapshot(const std::string& path,
                  const snapshot* was,
                  bool asked,
                  snapshot& next,
                  std::string& why,
                  bool& weak) noexcept {
  weak = false;
  try {
    if (!loadwebconfig(path, next.config, why))
      return false;
    if (was) {
      // The listening sockets are made for TLS or for plain HTTP.
      std::string w = weakening(was->config, next.config);
      if (was->config.tls.on != next.config.tls.on) {
        why = path + ": " + w + "; the configuration in force stays";
        return false;
      }
      if (!asked && !w.empty()) {
        why = path + ": " + w + "; the configuration in force stays until SIGHUP";
        weak = true;
        return false;
      }
    }
    if (next.config.tls.on && !(next.tls = tlsmake(next.config.tls, why))) {
      why = path + ": " + why;
      return false;
    }
    next.users = makeusers(next.config.users);
    next.interval = next.config.rate.interval;
    next.burst = next.config.rate.burst;
    return true;
  } catch (const std::exception& e) {
    why = path + ": " + e.what();
  } catch (...) {
    why = path + ": cannot be read";
  }
  return false;
}

void reloadstart(reloader& r, const std::string& path) {
  r.path = path;
  if (path.empty()) {
    std::lock_guard<std::mutex> hold(r.lock);
    r.first = 1;
    return;
  }
  r.watcher = std::thread(watch, std::ref(r));
}

int reloadfirst(reloader& r, int ms, std::string& why) {
  std::unique_lock<std::mutex> hold(r.lock);
  r.wake.wait_for(hold, std::chrono::milliseconds(ms), [&] { return r.first != 0; });
  why = r.firstwhy;
  return r.first;
}

void reloadnow(reloader& r) {
  std::lock_guard<std::mutex> hold(r.lock);
  r.asked = true;
  r.wake.notify_all();
}

bool reloadstop(reloader& r) {
  if (!r.watcher.joinable())
    return true;
  std::unique_lock<std::mutex> hold(r.lock);
  r.stopping = true;
  r.wake.notify_all();
  bool ended = r.wake.wait_for(hold, std::chrono::milliseconds(100), [&] { return r.done; });
  hold.unlock();
  if (ended)
    r.watcher.join();
  else
    r.watcher.detach();
  return ended;
}

std::shared_ptr<const snapshot> inforce(reloader& r) {
  // Under a mutex rather than in a std::atomic<std::shared_ptr>: libstdc++
  // locks that with a bit of the pointer and fences that ThreadSanitizer
  // cannot follow, so every reading looked like a race.
  std::lock_guard<std::mutex> hold(r.currentlock);
  return r.current;
}

prometheus::MetricFamily reloadfamily(const reloader& r) {
  return exposition::family("whoson_exporter_config_last_reload_successful",
                            "Whether the last reading of the web configuration was honoured.",
                            prometheus::MetricType::Gauge, nullptr, {{"", r.lastgood ? 1.0 : 0.0}});
}

}  // namespace web
