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
#include <string_view>

#include "exposition/exposition.h"
#include "text/htmltext.h"
#include "version.h"
#include "web/listen.h"

namespace web {

/// A scrape handed to a worker, shared by the worker and the request: the
/// worker may outlive the request's connection, and the request the worker.
struct scrapejob {
  MHD_Connection* connection;
  std::string accept, encoding;  // the request's headers
  bool hasaccept = false, hasencoding = false;
  std::mutex lock;    // guards what follows
  bool done = false;  // answered: by the worker, or by a stop
  unsigned code = 0;  // 200 with e, 500 when the scrape failed, 503 when stopped
  exposition::exposition e{"", exposition::texttype, false};
};

namespace {
/// What a request holds from its headers' coming in to its end: the
/// configuration in force as they came, which it reads and nothing else.
struct call {
  std::shared_ptr<const snapshot> live;
  MHD_Connection* connection;
  bool checking = false;  // suspended while its password is hashed
  bool passed = false;    // it may be served
  std::atomic<authresult> answer{authresult::pending};
  std::shared_ptr<scrapejob> job;  // its scrape, once handed to a worker
};

/// What a connection holds from its opening to its closing.
struct conn {
  watched* watch = nullptr;
  std::shared_ptr<const tlsstate> tls;  // the TLS state in force as it opened
};

/// Queues body with status code and content type on c, with k's
/// configured headers; counts the answer. A negotiated answer says what
/// it varies by, and its coding when gzipped.
MHD_Result answer(door& d,
                  const call& k,
                  unsigned code,
                  const std::string& body,
                  const char* type,
                  bool negotiated = false,
                  bool gzipped = false) {
  MHD_Connection* c = k.connection;
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!r)
    return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (negotiated)
    MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept, Accept-Encoding");
  if (gzipped)
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
  for (const auto& [name, value] : k.live->config.headers)
    MHD_add_response_header(r, name.c_str(), value.c_str());
  if (code == MHD_HTTP_METHOD_NOT_ALLOWED)
    MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  MHD_Result q = code == MHD_HTTP_UNAUTHORIZED
                     ? MHD_queue_basic_auth_fail_response(c, "prometheus-whoson-exporter", r)
                     : MHD_queue_response(c, code, r);
  MHD_destroy_response(r);
  if (d.answered)
    d.answered(code);
  return q;
}

/// Queues the plain text of status code on k's connection.
MHD_Result status(door& d, const call& k, unsigned code) {
  const char* text = MHD_get_reason_phrase_for(code);
  return answer(d, k, code, std::string(text) + "\n", "text/plain; charset=utf-8");
}

/// Serves job on a worker: the scrape, negotiated and compressed.
void serveone(door& d, scrapejob& job) {
  unsigned code = MHD_HTTP_OK;
  exposition::exposition e{"", exposition::texttype, false};
  try {
    e = exposition::expose(job.hasaccept ? job.accept.c_str() : nullptr,
                           job.hasencoding ? job.encoding.c_str() : nullptr, d.scrape());
  } catch (...) {
    // Out of memory in a reading, say: this answer fails, not the exporter.
    code = MHD_HTTP_INTERNAL_SERVER_ERROR;
  }
  d.scraping--;
  std::lock_guard<std::mutex> hold(job.lock);
  if (job.done)
    return;  // answered by a stop meanwhile
  job.code = code;
  job.e = std::move(e);
  job.done = true;
  MHD_resume_connection(job.connection);
}

/// A scrape worker: serves jobs until the door stops. Named, as the
/// server names its own, so that a held one shows in /proc.
void worker(door& d) {
  pthread_setname_np(pthread_self(), "scrape-worker");
  std::unique_lock<std::mutex> hold(d.worklock);
  for (;;) {
    d.idle++;
    d.work.wait(hold, [&] { return d.stopping || !d.jobs.empty(); });
    d.idle--;
    if (d.stopping)
      break;
    auto job = std::move(d.jobs.front());
    d.jobs.pop_front();
    hold.unlock();
    serveone(d, *job);
    hold.lock();
    std::erase(d.inflight, job);
  }
  d.running--;
  d.workended.notify_all();
}

/// Hands job to a worker, starting one when none waits; false when the
/// door stops or no worker can be started.
bool handover(door& d, const std::shared_ptr<scrapejob>& job) {
  std::lock_guard<std::mutex> hold(d.worklock);
  if (d.stopping)
    return false;
  try {
    d.inflight.push_back(job);
    d.jobs.push_back(job);
    if (d.jobs.size() > d.idle) {
      d.workers.emplace_back(worker, std::ref(d));
      d.running++;
    }
  } catch (...) {
    std::erase(d.inflight, job);
    std::erase(d.jobs, job);
    return false;
  }
  d.work.notify_one();
  return true;
}

/// Hands a scrape to a worker with c suspended until it is answered,
/// unless --web.max-requests are in flight already: 503 at once then.
MHD_Result metrics(door& d, MHD_Connection* c, call& k) {
  unsigned most = d.opts.maxrequests;
  if (d.scraping.fetch_add(1) >= most && most) {
    d.scraping--;
    return status(d, k, MHD_HTTP_SERVICE_UNAVAILABLE);
  }
  auto job = std::make_shared<scrapejob>();
  job->connection = c;
  if (const char* a = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT))
    job->accept = a, job->hasaccept = true;
  if (const char* a =
          MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING))
    job->encoding = a, job->hasencoding = true;
  // Suspended before it is handed over, so that its resumption cannot
  // come first.
  k.job = job;
  MHD_suspend_connection(c);
  if (!handover(d, job)) {
    MHD_resume_connection(c);
    k.job.reset();
    d.scraping--;
    return status(d, k, MHD_HTTP_SERVICE_UNAVAILABLE);
  }
  return MHD_YES;
}

/// Answers k's scrape, its worker done and c resumed.
MHD_Result scraped(door& d, call& k) {
  std::shared_ptr<scrapejob> job = std::move(k.job);
  std::lock_guard<std::mutex> hold(job->lock);
  if (job->code != MHD_HTTP_OK)
    return status(d, k, job->code);
  return answer(d, k, MHD_HTTP_OK, job->e.body, job->e.type, true, job->e.gzipped);
}

/// Answers a request that may be served: by its path and method.
MHD_Result route(door& d, MHD_Connection* c, call& k, const char* url, const char* method) {
  const std::string& path = d.opts.path;
  bool scrape = path == url, landing = std::strcmp(url, "/") == 0 && path != "/";
  if (!scrape && !landing)
    return status(d, k, MHD_HTTP_NOT_FOUND);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
    return status(d, k, MHD_HTTP_METHOD_NOT_ALLOWED);
  if (landing)
    return answer(d, k, MHD_HTTP_OK, landingpage(path), "text/html; charset=utf-8");
  return metrics(d, c, k);
}

/// Resumes a request's connection once its password is checked; runs on
/// the hashing thread.
void checked(void* arg, authresult a) {
  auto* k = static_cast<call*>(arg);
  k->answer = a;
  MHD_resume_connection(k->connection);
}

/// Returns c's watch record.
watched* watchof(MHD_Connection* c) {
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* k = i ? static_cast<conn*>(i->socket_context) : nullptr;
  return k ? k->watch : nullptr;
}

/// Returns whether the rate limit of live lets a request through now.
bool withinrate(door& d, const snapshot& live) {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::lock_guard<std::mutex> hold(d.ratelock);
  if (d.bucket.interval != live.interval || d.bucket.burst != live.burst)
    d.bucket = makebucket(live.interval, live.burst);  // a new limit, read again
  return ratetake(d.bucket, now);
}

/// Returns the address of c's client without its port, "" when unknown.
std::string peerof(MHD_Connection* c) {
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  char host[NI_MAXHOST];
  if (!i || !i->client_addr)
    return "";
  socklen_t size =
      i->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(i->client_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return "";
  return host;
}

/// Returns whether k's request may be served, as far as its credentials
/// tell: granted, denied, or pending when its password goes to the hashing
/// thread and c is suspended until the answer comes (busy when it cannot).
authresult credentials(door& d, MHD_Connection* c, call& k) {
  const char* value = nullptr;
  size_t size = 0;
  std::string user, password;
  if (!MHD_lookup_connection_value_n(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION,
                                     std::strlen(MHD_HTTP_HEADER_AUTHORIZATION), &value, &size) ||
      !basiccredentials(std::string_view(value, size), user, password))
    return authresult::denied;
  // The password is not wiped from memory here: the request's header
  // stays in libmicrohttpd's buffer, in base64, until the buffer is reused.
  authresult a = authcached(*d.gate, k.live->users, user, password);
  if (a != authresult::pending)
    return a;
  // Suspended before the check is queued, so that its answer cannot come
  // first; a connection that waits is closed if the client leaves.
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  k.checking = true;
  MHD_suspend_connection(c);
  if (!authqueue(*d.gate, k.live->users, user, password, peerof(c), i ? i->connect_fd : -1, checked,
                 &k)) {
    MHD_resume_connection(c);
    k.checking = false;
    return authresult::busy;
  }
  return authresult::pending;
}

/// Gives a password check's answer, or a refusal's: whether k may go on.
MHD_Result decide(door& d, call& k, authresult a) {
  switch (a) {
    case authresult::granted:
      k.passed = true;
      return MHD_YES;
    case authresult::busy:
      return status(d, k, MHD_HTTP_SERVICE_UNAVAILABLE);
    case authresult::gone:
      return MHD_NO;  // closes the connection
    default:
      return status(d, k, MHD_HTTP_UNAUTHORIZED);
  }
}

/// Decides, once c's headers are in and before any body is read or any
/// 100 Continue sent, whether its request may go on: within the rate
/// limit, then authorised, both by the configuration k took.
MHD_Result gate(door& d, MHD_Connection* c, call& k) {
  watchheaders(d.watch, watchof(c));
  if (!withinrate(d, *k.live))
    return status(d, k, MHD_HTTP_TOO_MANY_REQUESTS);
  authresult a = authresult::granted;
  if (!k.live->config.users.empty())
    a = credentials(d, c, k);
  if (a == authresult::pending)
    return MHD_YES;  // called again once the answer comes
  return decide(d, k, a);
}

/// libmicrohttpd's request handler: nothing may be thrown back into it.
MHD_Result handle(void* cls,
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
  door& d = *static_cast<door*>(cls);
  auto* k = static_cast<call*>(*state);
  try {
    if (!k) {
      k = new call;
      *state = k;  // freed when the request ends
      k->connection = c;
      k->live = inforce(*d.config);
      return gate(d, c, *k);
    }
    if (k->checking) {
      k->checking = false;
      return decide(d, *k, k->answer);
    }
    if (!k->passed)
      return MHD_NO;
    if (*uploadsize) {
      *uploadsize = 0;  // a body is read and dropped
      return MHD_YES;
    }
    if (k->job)
      return scraped(d, *k);
    return route(d, c, *k, url, method);
  } catch (...) {
    try {
      return k ? status(d, *k, MHD_HTTP_INTERNAL_SERVER_ERROR) : MHD_NO;
    } catch (...) {
      return MHD_NO;
    }
  }
}

/// Frees what a request kept; its connection awaits the next.
void ended(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
  door& d = *static_cast<door*>(cls);
  delete static_cast<call*>(*state);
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
  d.gate = std::make_unique<authgate>(authbounds{100, std::chrono::seconds(idletimeout)});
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
  std::vector<std::shared_ptr<scrapejob>> held;
  {
    std::lock_guard<std::mutex> hold(d.worklock);
    d.stopping = true;
    held = d.inflight;
  }
  d.work.notify_all();
  for (auto& job : held) {
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->done)
      continue;
    job->code = MHD_HTTP_SERVICE_UNAVAILABLE;
    job->done = true;
    MHD_resume_connection(job->connection);
  }
  if (d.gate)
    authstop(*d.gate);  // resumes every connection that waits for it
  d.sniffers.clear();   // before the daemons they hand connections to
  for (MHD_Daemon* m : d.daemons)
    MHD_stop_daemon(m);
  d.daemons.clear();
  watchstop(d.watch);
  // A worker held in a reading (an open() on a dead network filesystem)
  // is not waited for beyond a moment.
  std::unique_lock<std::mutex> hold(d.worklock);
  bool ended =
      d.workended.wait_for(hold, std::chrono::milliseconds(50), [&] { return d.running == 0; });
  hold.unlock();
  for (std::thread& t : d.workers)
    ended ? t.join() : t.detach();
  d.workers.clear();
  return ended;
}

}  // namespace web
