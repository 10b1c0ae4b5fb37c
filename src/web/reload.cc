// The web configuration in force.
#include "web/reload.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cmath>
#include <exception>
#include <limits>

#include "exposition/family.h"
#include "text/clock.h"
#include "text/log.h"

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

/// Returns a Go duration's text of ns, as the configuration would give
/// it: "250ms", "1s", "1m30s".
std::string goduration(int64_t ns) {
  if (ns % 1'000'000'000 != 0) {
    constexpr std::pair<int64_t, const char*> small[] = {{1'000'000, "ms"}, {1000, "us"}};
    for (auto [unit, name] : small)
      if (ns % unit == 0)
        return std::to_string(ns / unit) + name;
    return std::to_string(ns) + "ns";
  }
  int64_t sec = ns / 1'000'000'000;
  std::string out;
  if (sec >= 3600)
    out += std::to_string(sec / 3600) + "h";
  if (sec % 3600 >= 60)
    out += std::to_string(sec % 3600 / 60) + "m";
  if (sec % 60 || out.empty())
    out += std::to_string(sec % 60) + "s";
  return out;
}

/// Returns "TLS12 to TLS13", or "TLS13", for versions lo to hi.
std::string versionsof(int lo, int hi) {
  return "TLS" + std::to_string(lo) + (lo == hi ? "" : " to TLS" + std::to_string(hi));
}

/// Returns what a client certificate rule asks, for the log.
const char* clientsof(clientauth a) {
  switch (a) {
    case clientauth::none:
      return "not requested";
    case clientauth::request:
      return "requested, not required";
    case clientauth::requireany:
      return "required";
    case clientauth::verifyifgiven:
      return "verified if given, not required";
    case clientauth::requireandverify:
      return "required and verified";
  }
  return "?";
}

/// Returns the reason of why, a makesnapshot's, without its leading
/// "PATH: ": the line names the file in a field of its own.
std::string reasonof(const reloader& r, const std::string& why) {
  return why.starts_with(r.path + ": ") ? why.substr(r.path.size() + 2) : why;
}

/// Returns whether a line of kind said at a SIGHUP repeats the last one
/// said at a SIGHUP within a second: a storm of them says it once.
bool repeated(reloader& r, const std::string& kind) {
  auto now = std::chrono::steady_clock::now();
  if (kind == r.lastsaid && now - r.lastsaidat < std::chrono::seconds(1))
    return true;
  r.lastsaid = kind;
  r.lastsaidat = now;
  return false;
}

/// Says that a reading was taken, with what is now in force: a renewed
/// certificate, or the rest.
void sayapplied(reloader& r, const snapshot& was, const snapshot& now) {
  std::vector<text::field> f{{"file", r.path}};
  for (auto& x : inforcefields(now))
    f.push_back(std::move(x));
  bool renewed = now.config.tls.cert != was.config.tls.cert;
  text::say(r.log, text::level::info, renewed ? "serving the renewed certificate" : "read again",
            f);
}

/// Says that a reading found the files as those in force: asked at
/// SIGHUP, or back after a refused change.
void sayunchanged(reloader& r, const snapshot& now, bool asked) {
  if (asked && repeated(r, "unchanged" + now.digest))
    return;
  std::vector<text::field> f{{"file", r.path}};
  for (auto& x : inforcefields(now))
    f.push_back(std::move(x));
  text::say(r.log, text::level::info, "unchanged", f);
}

/// Says that a reading was refused, why, and what stays in force (was;
/// null at the start, when nothing does and the exporter ends).
void sayrefused(reloader& r,
                const snapshot* was,
                const std::string& why,
                const std::string& fault) {
  std::vector<text::field> f{{"file", r.path}, {"fault", fault}, {"reason", reasonof(r, why)}};
  if (!was) {
    text::say(r.log, text::level::error, "refused the web configuration", f);
    return;
  }
  f.push_back({"in_force_sha256", was->config.sum.substr(0, 12)});
  f.push_back({"in_force_since", text::rfc3339ms(was->since)});
  if (was->config.sum.empty())  // the defaults: no file was in force
    f.erase(f.end() - 2);
  text::say(r.log, text::level::warn,
            fault == "weakening"
                ? "refused the web configuration; the configuration in force stays until SIGHUP"
                : "refused the web configuration; the configuration in force stays",
            f);
}

/// Reads the configuration again, unless its bytes are those in force or
/// those last refused (seen: the files as the watcher last found them,
/// when it asks); asked when SIGHUP asked, start for the first reading.
/// A SIGHUP says what it found even when nothing changed. Returns whether
/// what was read is in force, with why set when not.
bool reread(reloader& r, bool asked, bool start, const filelook* seen, std::string& why) {
  filelook before =
      seen ? *seen : lookat(start ? std::vector<std::string>{r.path} : namesof(r.known.files));
  auto was = inforce(r);
  if (!start && !before.digest.empty()) {
    // The same bytes again: nothing to do, and only a SIGHUP or the end
    // of a refusal to say.
    if (before.digest == was->digest) {
      bool back = !r.lastgood;
      r.known = before;
      r.refused.clear();
      r.lastgood = true;
      if (asked || back)
        sayunchanged(r, *was, asked);
      return true;
    }
    if (before.digest == r.refused && !asked) {
      r.known = before;
      return false;
    }
  }
  auto next = std::make_shared<snapshot>();
  std::string fault;
  bool good =
      makesnapshot(r.path, start ? nullptr : was.get(), asked, *next, why, fault, r.versions);
  // The digest of what was read, unless the files moved while it was read.
  filelook after = lookat(namesof(next->config.files));
  next->digest = after.files == next->config.files ? after.digest : "";
  timeval now = text::nowtv();
  next->since = int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000;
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
    // Said once for each change of the files' bytes, and again at a
    // SIGHUP that meets it.
    bool fresh = next->digest.empty() || next->digest != r.refused;
    bool again = repeated(r, "refused" + next->digest);  // noted, fresh or not
    if (start || fresh || !again)
      sayrefused(r, start ? nullptr : was.get(), why, fault);
    r.refused = next->digest;
    r.refusedweak = fault == "weakening";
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
                  std::string& fault,
                  versionnote* versions) noexcept {
  fault = "invalid";
  try {
    if (!loadwebconfig(path, next.config, why, &fault))
      return false;
    // Every fault at once: the TLS state's, and each weakening.
    std::string tlswhy, w;
    bool tlsgood = !next.config.tls.on || (next.tls = tlsmake(next.config.tls, tlswhy, versions));
    bool flip = was && was->config.tls.on != next.config.tls.on;
    if (was)
      w = weakening(was->config, next.config);
    bool held = !w.empty() && (flip || !asked);
    if (!tlsgood || held) {
      std::string cut = next.config.cut.empty() ? "" : "incomplete: " + next.config.cut + "; ";
      why = path + ": " + cut + tlswhy + (!tlsgood && held ? "; " : "") + (held ? w : "");
      // What holds it back; a weakening alone is taken at SIGHUP even
      // from a file cut short, which its reason then says first.
      fault = !tlsgood ? (next.config.cut.empty() ? "invalid" : "incomplete")
              : flip   ? "tls"
                       : "weakening";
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

std::vector<text::field> inforcefields(const snapshot& s) {
  std::vector<text::field> f;
  const tlsconfig& t = s.config.tls;
  if (!t.on) {
    f.push_back({"tls", "off"});
  } else {
    f.push_back({"tls", versionsof(t.minversion, t.maxversion)});
    certinfo c;
    if (describecert(t.cert, c)) {
      f.push_back({"subject", c.subject});
      f.push_back({"serial", c.serial});
      std::string expires = text::rfc3339ms(c.expires * 1000);
      f.push_back({"expires", expires.erase(expires.size() - 5, 4)});  // whole seconds
    }
    f.push_back({"client_certs", clientsof(t.auth)});
  }
  f.push_back({"users", std::to_string(s.config.users.size())});
  const ratelimit& rate = s.config.rate;
  f.push_back({"rate_limit", rate.interval.count() == 0
                                 ? "off"
                                 : "1 per " + goduration(rate.interval.count()) + ", burst " +
                                       std::to_string(rate.burst)});
  if (!s.config.sum.empty())
    f.push_back({"sha256", s.config.sum.substr(0, 12)});
  return f;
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
  if (r.path.empty()) {
    // No file: nothing that can change, and that is what is said. The
    // watcher's own fields, with no watcher to touch them.
    if (!repeated(r, "unchanged"))
      text::say(r.log, text::level::info, "unchanged", inforcefields(*inforce(r)));
    return;
  }
  r.asked = true;
  r.wake.notify_all();
}

bool reloadstop(reloader& r, std::chrono::milliseconds grace) {
  if (!r.watcher.joinable())
    return true;
  std::unique_lock<std::mutex> hold(r.lock);
  r.stopping = true;
  r.wake.notify_all();
  bool ended = r.wake.wait_for(hold, grace, [&] { return r.done; });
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
