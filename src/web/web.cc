// The exporter's door.
#include "web/web.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string_view>

#include "exposition/exposition.h"
#include "text/htmltext.h"
#include "version.h"
#include "web/listen.h"

namespace web {
namespace {

/// Where a request is on its one path. A suspended request has one owner
/// that resumes it, whatever happens: the auth gate while it waits for
/// its password check, the scrape pool while it waits for its scrape.
enum class phase {
  headers,        // its headers in, nothing looked at yet
  authwaiting,    // suspended while its password is hashed: the auth gate resumes it
  body,           // let through: its body, if any, read and dropped until its end
  scrapewaiting,  // suspended while its scrape is made: the scrape pool resumes it
  answering,      // its answer queued, or its connection to be closed
};

/// What a request holds from its headers' coming in to its end: its
/// phase, and the configuration in force as they came, which it reads
/// and nothing else.
struct request {
  phase at = phase::headers;
  std::shared_ptr<const snapshot> live;
  authwait wait;                   // its password check's answer
  std::shared_ptr<scrapejob> job;  // its scrape, once handed to the pool
};

/// What a connection holds from its opening to its closing.
struct conn {
  watched* watch = nullptr;
  std::shared_ptr<const tlsstate> tls;  // the TLS state in force as it opened
};

/// Queues body with status code and content type on c, with r's
/// configured headers; counts the answer. A negotiated answer says what
/// it varies by, and its coding when gzipped. A 400 closes the
/// connection.
MHD_Result answer(door& d,
                  MHD_Connection* c,
                  request& r,
                  unsigned code,
                  std::string_view body,
                  const char* type,
                  bool negotiated = false,
                  bool gzipped = false) {
  r.at = phase::answering;
  MHD_Response* m = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!m)
    return MHD_NO;
  MHD_add_response_header(m, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (negotiated)
    MHD_add_response_header(m, MHD_HTTP_HEADER_VARY, "Accept, Accept-Encoding");
  if (gzipped)
    MHD_add_response_header(m, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
  if (r.live)
    for (const auto& [name, value] : r.live->config.headers)
      MHD_add_response_header(m, name.c_str(), value.c_str());
  if (code == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(m, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  if (code == MHD_HTTP_BAD_REQUEST)
    MHD_add_response_header(m, MHD_HTTP_HEADER_CONNECTION, "close");
  MHD_Result q = code == MHD_HTTP_UNAUTHORIZED
                     ? MHD_queue_basic_auth_fail_response(c, "prometheus-whoson-exporter", m)
                     : MHD_queue_response(c, code, m);
  MHD_destroy_response(m);
  if (d.answered)
    d.answered(code);
  return q;
}

/// Queues the plain text of status code on c.
MHD_Result status(door& d, MHD_Connection* c, request& r, unsigned code) {
  char text[64];
  std::snprintf(text, sizeof text, "%s\n", MHD_get_reason_phrase_for(code));
  return answer(d, c, r, code, text, "text/plain; charset=utf-8");
}

/// Answers r's scrape, its job answered (and c resumed, if it was suspended).
MHD_Result scraped(door& d, MHD_Connection* c, request& r) {
  std::shared_ptr<scrapejob> job = std::move(r.job);
  std::lock_guard<std::mutex> hold(job->lock);
  if (job->code != MHD_HTTP_OK)
    return status(d, c, r, job->code);
  return answer(d, c, r, MHD_HTTP_OK, job->e.body, job->e.type, true, job->e.gzipped);
}

/// Resumes the connection at arg, its scrape answered.
void resume(void* arg) {
  MHD_resume_connection(static_cast<MHD_Connection*>(arg));
}

/// Suspends the connection at arg until its scrape is answered.
void suspend(void* arg) {
  MHD_suspend_connection(static_cast<MHD_Connection*>(arg));
}

/// How long a scrape that is alone in flight is waited for on the
/// server's thread before its connection is suspended. Answered within
/// it, as a small table's scrape is, it is answered at once, without the
/// resumption's wake-up of that thread: on the 20-slot table, side by
/// side in one run, a cold scrape took a median 0.454 ms where one that
/// was suspended took 0.459, warm 0.182 against 0.209, and under 1,000
/// idle or 200 slow clients 0.475 and 0.387 against 0.757 and 0.517
/// (docs/performance.md; a wait that slept on a condition instead saved
/// 1 % cold and 7 % warm). A scrape held in
/// a reading holds this thread no longer than this; one that comes while
/// another is in flight, or after one that took longer (a large table, a
/// crowd of descriptors in /proc), is not waited for.
constexpr std::chrono::microseconds scrapespin{500};

/// Hands a scrape to the pool, unless --web.max-requests are in flight
/// already: 503 at once then. The job is made and its room kept before
/// it is handed over; from then on nothing can throw. The pool answers
/// it; alone in flight, it is waited for a moment, else c is suspended
/// until the pool resumes it.
MHD_Result metrics(door& d, MHD_Connection* c, request& r) {
  auto job = std::make_shared<scrapejob>();
  if (const char* a = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT))
    job->accept = a, job->hasaccept = true;
  if (const char* a =
          MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING))
    job->encoding = a, job->hasencoding = true;
  bool alone = false;
  if (!scrapeadmit(d.pool, scrapespin, alone))
    return status(d, c, r, MHD_HTTP_SERVICE_UNAVAILABLE);
  r.job = job;
  r.at = phase::scrapewaiting;
  if (!alone) {
    // Suspended before it is handed over, so that its resumption cannot
    // come first.
    job->resume = resume;
    job->arg = c;
    suspend(c);
    scrapehandover(d.pool, std::move(job));
    return MHD_YES;
  }
  scrapehandover(d.pool, job);
  if (scrapeawait(*job, scrapespin, suspend, resume, c))
    return scraped(d, c, r);
  return MHD_YES;
}

/// Answers a request let through, at its end: by its path and method.
MHD_Result route(door& d, MHD_Connection* c, request& r, const char* url, const char* method) {
  const std::string& path = d.opts.path;
  bool scrape = path == url, landing = std::strcmp(url, "/") == 0 && path != "/";
  if (!scrape && !landing)
    return status(d, c, r, MHD_HTTP_NOT_FOUND);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
    return status(d, c, r, MHD_HTTP_METHOD_NOT_ALLOWED);
  if (landing)
    return answer(d, c, r, MHD_HTTP_OK, landingpage(path), "text/html; charset=utf-8");
  return metrics(d, c, r);
}

/// Returns c's watch record.
watched* watchof(MHD_Connection* c) {
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* k = i ? static_cast<conn*>(i->socket_context) : nullptr;
  return k ? k->watch : nullptr;
}

/// Follows the gate's verdict v on r.
MHD_Result follow(door& d, MHD_Connection* c, request& r, verdict v) {
  switch (v.what) {
    case verdict::through:
      r.at = phase::body;
      return MHD_YES;
    case verdict::waiting:
      r.at = phase::authwaiting;  // called again once resumed
      return MHD_YES;
    case verdict::answer:
      return status(d, c, r, v.code);
    default:
      r.at = phase::answering;
      return MHD_NO;  // closes the connection
  }
}

/// Takes request r one step on, by its phase.
MHD_Result step(door& d,
                MHD_Connection* c,
                request& r,
                const char* url,
                const char* method,
                const char* version,
                size_t* uploadsize) {
  switch (r.at) {
    case phase::headers:
      watchheaders(d.watch, watchof(c));
      r.live = inforce(*d.config);
      return follow(d, c, r, gatecheck(d.gate, c, *r.live, version, r.wait));
    case phase::authwaiting:
      return follow(d, c, r, gateresumed(r.wait));
    case phase::body:
      if (*uploadsize) {
        *uploadsize = 0;  // a body is read and dropped
        return MHD_YES;
      }
      return route(d, c, r, url, method);
    case phase::scrapewaiting:
      return scraped(d, c, r);
    default:
      return MHD_NO;
  }
}

/// libmicrohttpd's request handler: nothing may be thrown back into it.
MHD_Result handle(void* cls,
                  MHD_Connection* c,
                  const char* url,
                  const char* method,
                  const char* version,
                  const char*,
                  size_t* uploadsize,
                  void** state) {
  // Called once the headers are in, again after each suspension, then for
  // each part of a body, then once more at the request's end: answered
  // then, so that the connection can be kept alive for the next. One
  // function, step, takes each call by the request's phase; libmicrohttpd
  // will not run it as one straight function, as it gives the body, and
  // the ends of the suspensions, to calls of their own.
  door& d = *static_cast<door*>(cls);
  auto* r = static_cast<request*>(*state);
  if (!r) {
    r = new (std::nothrow) request;
    if (!r)
      return MHD_NO;
    *state = r;  // freed when the request ends
  }
  try {
    return step(d, c, *r, url, method, version, uploadsize);
  } catch (...) {
    // Nothing throws while the request is suspended: the hand-overs
    // cannot fail once it is. An answer not yet queued is 500.
    if (r->at == phase::answering)
      return MHD_NO;
    return status(d, c, *r, MHD_HTTP_INTERNAL_SERVER_ERROR);
  }
}

/// Frees what a request kept; its connection awaits the next.
void ended(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
  door& d = *static_cast<door*>(cls);
  delete static_cast<request*>(*state);
  *state = nullptr;
  watchanswered(d.watch, watchof(c));
}

/// Watches each connection from its opening to its closing, and gives a
/// TLS connection, as it opens, the TLS state in force, which it holds to
/// its end. A connection given none keeps the server's own credentials,
/// which refuse the handshake.
void connection(void* cls, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code) {
  door& d = *static_cast<door*>(cls);
  auto* k = static_cast<conn*>(*context);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    if (k)
      watchclose(d.watch, k->watch);
    delete k;
    *context = nullptr;
    return;
  }
  k = new (std::nothrow) conn;
  if (!k)
    return;
  *context = k;
  const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  k->watch = fd ? watchopen(d.watch, fd->connect_fd) : nullptr;
  auto live = inforce(*d.config);
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (live->tls && i && i->tls_session) {
    k->tls = live->tls;
    tlsuse(static_cast<gnutls_session_t>(i->tls_session), *k->tls);
  }
}

/// Keeps what libmicrohttpd says while a server starts, as the reason
/// when it cannot; errno is no reason then, as it may be left as it was.
[[gnu::format(printf, 2, 0)]] void mhdlog(void* cls, const char* format, va_list ap) {
  door& d = *static_cast<door*>(cls);
  if (!d.starting)
    return;
  char text[256];
  std::vsnprintf(text, sizeof text, format, ap);
  std::string_view why = text;
  while (!why.empty() && (why.back() == '\n' || why.back() == '.'))
    why.remove_suffix(1);
  std::lock_guard<std::mutex> hold(d.startlock);
  d.startwhy = why;
}

/// Returns how many connections each of n servers may hold: the open-file
/// limit, less a reserve for the table, the list and /proc.
unsigned connectionlimit(size_t n) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  rlim_t fds = lim.rlim_cur == RLIM_INFINITY ? 1 << 20 : lim.rlim_cur;
  return fds > 64 + n ? static_cast<unsigned>((fds - 64) / n) : 1;
}

/// Starts a server on listening socket fd; null when it cannot.
MHD_Daemon* startone(door& d, int fd, unsigned limit, const tlsconfig& t) {
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (t.on)
    flags |= MHD_USE_TLS | MHD_USE_NO_LISTEN_SOCKET;  // a sniffer accepts for it
  // Connection memory: requests are small, and 1,000 idle clients should
  // cost little; a header beyond it is refused. Above 32 KiB libmicrohttpd
  // maps each connection's pool on its own instead of taking it from the
  // heap, so a connection's pages are touched only as it uses them: 1,000
  // idle clients took the heap 4.6 MiB up with 16 KiB pools and 0.6 MiB
  // with these (smaps after 1,000 connects; scripts/bench loaded).
  MHD_OptionItem tls[] = {
      {MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&tlsnone)},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(t.priorities.c_str())},
      {MHD_OPTION_END, 0, nullptr},
  };
  MHD_OptionItem plain[] = {{MHD_OPTION_LISTEN_SOCKET, fd, nullptr}, {MHD_OPTION_END, 0, nullptr}};
  return MHD_start_daemon(flags, 0, nullptr, nullptr, handle, &d, MHD_OPTION_EXTERNAL_LOGGER,
                          mhdlog, &d, MHD_OPTION_THREAD_POOL_SIZE, 2u, MHD_OPTION_CONNECTION_LIMIT,
                          limit, MHD_OPTION_CONNECTION_TIMEOUT, idletimeout,
                          MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(40960),
                          MHD_OPTION_NOTIFY_COMPLETED, ended, &d, MHD_OPTION_NOTIFY_CONNECTION,
                          connection, &d, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_ARRAY,
                          t.on ? tls : plain, MHD_OPTION_END);
}
}  // namespace

std::string landingpage(const std::string& path) {
  std::string href;
  text::htmltext(path, href);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>prometheus-whoson-exporter</title>\n</head>\n<body>\n"
         "<h1>prometheus-whoson-exporter</h1>\n<p>Who is online at the FTP server, as "
         "Prometheus metrics. Version " WHOSON_VERSION ".</p>\n<p><a href=\"" +
         href + "\">Metrics</a></p>\n</body>\n</html>\n";
}

bool doorstart(door& d, const std::vector<int>& fds, std::string& why) {
  d.gate.auth = std::make_unique<authgate>(authbounds{100, std::chrono::seconds(idletimeout)});
  if (d.opts.peerinterval.count() > 0)
    d.gate.peerrate = std::make_unique<peerbuckets>(d.opts.peerinterval, d.opts.peerburst, 8192,
                                                    std::random_device{}());
  d.pool.most = d.opts.maxrequests;
  d.pool.idlefor = d.opts.workeridle;
  d.pool.scrape = d.scrape;
  watchstart(d.watch, std::chrono::seconds(headertimeout));
  // Held while the servers start: each takes its priorities from it.
  auto live = inforce(*d.config);
  unsigned limit = connectionlimit(fds.size());
  for (int fd : fds) {
    d.startwhy = "";
    d.starting = true;
    MHD_Daemon* m = startone(d, fd, limit, live->config.tls);
    d.starting = false;
    if (!m) {
      std::lock_guard<std::mutex> hold(d.startlock);
      why = "cannot serve on " + socketname(fd) + (d.startwhy.empty() ? "" : ": " + d.startwhy);
      doorstop(d);
      return false;
    }
    d.daemons.push_back(m);
    std::string at = socketname(fd);
    if (live->config.tls.on &&
        !d.sniffers.emplace_back(
            sniffstart(fd, m, {std::chrono::seconds(headertimeout), limit, &d.watch}, why))) {
      why = "cannot serve on " + at + ": " + why;
      doorstop(d);
      return false;
    }
  }
  return true;
}

bool doorstop(door& d) {
  // A scrape still held is answered 503 and its connection resumed, so
  // that the servers can close it; its worker, when it ends, finds it
  // answered.
  scrapestop(d.pool);
  if (d.gate.auth)
    authstop(*d.gate.auth);  // resumes every connection that waits for it
  d.sniffers.clear();        // before the daemons they hand connections to
  for (MHD_Daemon* m : d.daemons)
    MHD_stop_daemon(m);
  d.daemons.clear();
  watchstop(d.watch);
  // A worker held in a reading (an open() on a dead network filesystem)
  // is not waited for beyond a moment, once the serving side is closed.
  return scrapeended(d.pool, std::chrono::milliseconds(50));
}

}  // namespace web
