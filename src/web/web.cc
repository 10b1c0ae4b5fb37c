// The exporter's web server.
#include "web/web.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "exposition/exposition.h"
#include "prometheus-whoson-exporter/process.h"
#include "prometheus-whoson-exporter/sampler.h"
#include "reading/metrics.h"
#include "text/htmltext.h"
#include "version.h"
#include "web/auth.h"
#include "web/listen.h"
#include "web/ratelimit.h"
#include "web/reload.h"
#include "web/watch.h"

namespace {
webopts opts;
std::vector<MHD_Daemon*> daemons;
char passed;                        // a request's state once it may be served
std::mutex reasonlock;              // guards lastreason: scrapes run at once
std::string lastreason;             // why the last reading was down, "" when it was up
std::atomic<unsigned> scraping{0};  // scrapes being served now
std::mutex ratelock;                // guards bucket
ratebucket bucket;
std::atomic<bool> starting{false};  // libmicrohttpd's complaints are kept while it starts
std::mutex startlock;               // guards startwhy
std::string startwhy;               // the last of them

/// A request whose password is being checked, while its connection waits.
struct request {
  MHD_Connection* connection;
  std::atomic<authresult> answer{authresult::pending};
};

/// Says on standard error when the table goes down or comes back, once
/// for each change rather than at every scrape.
void notechange(const std::string& reason) {
  std::lock_guard<std::mutex> hold(reasonlock);
  if (reason == lastreason)
    return;
  complain(reason.empty() ? "the online table is read again" : reason);
  lastreason = reason;
}

/// Returns the metric families of a reading made now and the sampler's
/// counters, with the process's own unless they are left out.
std::vector<prometheus::MetricFamily> scrape() {
  // Each scrape reads through an attachment of its own, so scrapes on
  // different threads never wait for one another here.
  std::string why;
  std::vector<prometheus::MetricFamily> families = readfamilies(*opts.kept, why);
  notechange(why);
  families.push_back(reloadfamily());  // says the configuration is not what was asked
  for (auto& f : counterfamilies(*opts.counts))
    families.push_back(std::move(f));
  if (!opts.exportermetrics)
    return families;
  for (auto& f : processfamilies(*opts.proc))
    families.push_back(std::move(f));
  families.push_back(answerfamily());
  return families;
}

/// Queues body with status code and content type on c, with the
/// configured headers; counts the answer. A negotiated answer says what
/// it varies by, and its coding when gzipped.
MHD_Result answer(MHD_Connection* c,
                  unsigned code,
                  const std::string& body,
                  const char* type,
                  bool negotiated = false,
                  bool gzipped = false) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r)
    return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (negotiated)
    MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept, Accept-Encoding");
  if (gzipped)
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
  for (const auto& [name, value] : inforce()->config.headers)
    MHD_add_response_header(r, name.c_str(), value.c_str());
  if (code == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  MHD_Result q = code == MHD_HTTP_UNAUTHORIZED
                     ? MHD_queue_basic_auth_fail_response(c, "prometheus-whoson-exporter", r)
                     : MHD_queue_response(c, code, r);
  MHD_destroy_response(r);
  countanswer(code);
  return q;
}

/// Queues the plain text of status code on c.
MHD_Result status(MHD_Connection* c, unsigned code) {
  const char* text = MHD_get_reason_phrase_for(code);
  return answer(c, code, std::string(text) + "\n", "text/plain; charset=utf-8");
}

/// Answers a scrape, unless --web.max-requests are being served already.
MHD_Result metrics(MHD_Connection* c) {
  unsigned most = opts.maxrequests;
  if (scraping.fetch_add(1) >= most && most) {
    scraping--;
    return status(c, MHD_HTTP_SERVICE_UNAVAILABLE);
  }
  struct leave {
    ~leave() { scraping--; }
  } hold;
  exposition e = expose(
      MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT),
      MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING), scrape());
  return answer(c, MHD_HTTP_OK, e.body, e.type, true, e.gzipped);
}

/// Answers a request that may be served: by its path and method.
MHD_Result route(MHD_Connection* c, const char* url, const char* method) {
  bool scrape = opts.path == url, landing = std::strcmp(url, "/") == 0 && opts.path != "/";
  if (!scrape && !landing)
    return status(c, MHD_HTTP_NOT_FOUND);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
    return status(c, MHD_HTTP_METHOD_NOT_ALLOWED);
  if (landing)
    return answer(c, MHD_HTTP_OK, landingpage(opts.path), "text/html; charset=utf-8");
  return metrics(c);
}

/// Resumes a request's connection once its password is checked; runs on
/// the hashing thread.
void checked(void* arg, authresult a) {
  auto* r = static_cast<request*>(arg);
  r->answer = a;
  MHD_resume_connection(r->connection);
}

/// What a connection holds from its opening to its closing.
struct conn {
  watched* watch = nullptr;
  std::shared_ptr<const tlsstate> tls;  // the TLS state in force as it opened
};

/// Returns c's watch record.
watched* watchof(MHD_Connection* c) {
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* k = i ? static_cast<conn*>(i->socket_context) : nullptr;
  return k ? k->watch : nullptr;
}

/// Returns whether the rate limit in force lets a request through now.
bool withinrate(const ratelimit& rate) {
  auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(rate.interval));
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::lock_guard<std::mutex> hold(ratelock);
  if (bucket.interval != interval || bucket.burst != rate.burst)
    bucket = makebucket(interval, rate.burst);  // a new limit, read again
  return ratetake(bucket, now);
}

/// Returns whether c's request may be served, as far as its credentials
/// tell: granted, denied, or pending when its password goes to the hashing
/// thread and c is suspended until the answer comes (busy when it cannot).
authresult credentials(MHD_Connection* c, request*& r) {
  const char* value = nullptr;
  size_t size = 0;
  std::string user, password;
  if (!MHD_lookup_connection_value_n(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION,
                                     std::strlen(MHD_HTTP_HEADER_AUTHORIZATION), &value, &size) ||
      !basiccredentials(std::string_view(value, size), user, password))
    return authresult::denied;
  // The password is not wiped from memory here: the request's header
  // stays in libmicrohttpd's buffer, in base64, until the buffer is reused.
  authresult a = authcached(user, password);
  if (a != authresult::pending)
    return a;
  // Suspended before the check is queued, so that its answer cannot come
  // first; a connection that waits is closed if the client leaves.
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  auto waiter = std::make_unique<request>();
  waiter->connection = c;
  MHD_suspend_connection(c);
  if (!authqueue(user, password, i ? i->connect_fd : -1, checked, waiter.get())) {
    MHD_resume_connection(c);
    return authresult::busy;
  }
  r = waiter.release();
  return authresult::pending;
}

/// Decides, once c's headers are in and before any body is read or any
/// 100 Continue sent, whether its request may go on: within the rate
/// limit, then authorised. Then state is passed, a refusal is queued, or
/// c waits for the hashing thread with state its request; called again
/// once it has the answer.
MHD_Result gate(MHD_Connection* c, void** state) {
  authresult a = authresult::granted;
  if (*state) {
    auto* r = static_cast<request*>(*state);
    a = r->answer;
    delete r;
    *state = nullptr;
  } else {
    watchheaders(watchof(c));
    auto live = inforce();
    if (!withinrate(live->config.rate))
      return status(c, MHD_HTTP_TOO_MANY_REQUESTS);
    request* r = nullptr;
    if (!live->config.users.empty())
      a = credentials(c, r);
    if (r) {
      *state = r;  // freed when the answer comes, or the request ends
      return MHD_YES;
    }
  }
  switch (a) {
    case authresult::granted:
      *state = &passed;
      return MHD_YES;
    case authresult::busy:
      return status(c, MHD_HTTP_SERVICE_UNAVAILABLE);
    case authresult::gone:
      return MHD_NO;  // closes the connection
    default:
      return status(c, MHD_HTTP_UNAUTHORIZED);
  }
}

/// libmicrohttpd's request handler: nothing may be thrown back into it.
MHD_Result handle(void*,
                  MHD_Connection* c,
                  const char* url,
                  const char* method,
                  const char*,
                  const char*,
                  size_t* uploadsize,
                  void** state) {
  // Called once the headers are in (again after a suspension), then for
  // each part of a body, then once more at the request's end: answered
  // then, so that the connection can be kept alive for the next.
  try {
    if (*state != &passed)
      return gate(c, state);
    if (*uploadsize) {
      *uploadsize = 0;  // a body is read and dropped
      return MHD_YES;
    }
    return route(c, url, method);
  } catch (...) {
    // Out of memory in a reading, say: this answer fails, not the exporter.
    try {
      return status(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
    } catch (...) {
      return MHD_NO;
    }
  }
}

/// Frees what a request kept; its connection awaits the next.
void ended(void*, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
  if (*state && *state != &passed)
    delete static_cast<request*>(*state);
  *state = nullptr;
  watchanswered(watchof(c));
}

/// Watches each connection from its opening to its closing, and gives a
/// TLS connection, as it opens, the TLS state in force, which it holds to
/// its end. A connection given none keeps the server's own credentials,
/// which refuse the handshake.
void connection(void*, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code) {
  auto* k = static_cast<conn*>(*context);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    if (k)
      watchclose(k->watch);
    delete k;
    *context = nullptr;
    return;
  }
  k = new (std::nothrow) conn;
  if (!k)
    return;
  *context = k;
  const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  k->watch = fd ? watchopen(fd->connect_fd) : nullptr;
  auto live = inforce();
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (live->tls && i && i->tls_session) {
    k->tls = live->tls;
    tlsuse(static_cast<gnutls_session_t>(i->tls_session), *k->tls);
  }
}

/// Keeps what libmicrohttpd says while a server starts, as the reason
/// when it cannot; errno is no reason then, as it may be left as it was.
[[gnu::format(printf, 2, 0)]] void mhdlog(void*, const char* format, va_list ap) {
  if (!starting)
    return;
  char text[256];
  std::vsnprintf(text, sizeof text, format, ap);
  std::string_view why = text;
  while (!why.empty() && (why.back() == '\n' || why.back() == '.'))
    why.remove_suffix(1);
  std::lock_guard<std::mutex> hold(startlock);
  startwhy = why;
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
MHD_Daemon* startone(int fd, unsigned limit) {
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  const tlsconfig& t = inforce()->config.tls;
  if (t.on)
    flags |= MHD_USE_TLS;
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
  return MHD_start_daemon(
      flags, 0, nullptr, nullptr, handle, nullptr, MHD_OPTION_EXTERNAL_LOGGER, mhdlog, nullptr,
      MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, 2u, MHD_OPTION_CONNECTION_LIMIT,
      limit, MHD_OPTION_CONNECTION_TIMEOUT, idletimeout, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(40960), MHD_OPTION_NOTIFY_COMPLETED, ended, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, connection, nullptr, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
      MHD_OPTION_ARRAY, t.on ? tls : tls + 2, MHD_OPTION_END);
}
}  // namespace

std::string landingpage(const std::string& path) {
  std::string href;
  htmltext(path, href);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>prometheus-whoson-exporter</title>\n</head>\n<body>\n"
         "<h1>prometheus-whoson-exporter</h1>\n<p>Who is online at the FTP server, as "
         "Prometheus metrics. Version " WHOSON_VERSION ".</p>\n<p><a href=\"" +
         href + "\">Metrics</a></p>\n</body>\n</html>\n";
}

bool webstart(const std::vector<int>& fds, const webopts& o, std::string& why) {
  opts = o;
  authstart(inforce()->config.users, {100, std::chrono::seconds(idletimeout)});
  watchstart(std::chrono::seconds(headertimeout));
  unsigned limit = connectionlimit(fds.size());
  for (int fd : fds) {
    startwhy = "";
    starting = true;
    MHD_Daemon* d = startone(fd, limit);
    starting = false;
    if (!d) {
      std::lock_guard<std::mutex> hold(startlock);
      why = "cannot serve on " + socketname(fd) + (startwhy.empty() ? "" : ": " + startwhy);
      webstop();
      return false;
    }
    daemons.push_back(d);
  }
  return true;
}

void webstop() {
  authstop();  // resumes every connection that waits for it
  for (MHD_Daemon* d : daemons)
    MHD_stop_daemon(d);
  daemons.clear();
  watchstop();
}
