// The exporter's web server.
#include "prometheus-whoson-exporter/web.h"

#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <strings.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "prometheus-whoson-exporter/auth.h"
#include "prometheus-whoson-exporter/exposition.h"
#include "prometheus-whoson-exporter/process.h"
#include "prometheus-whoson-exporter/reload.h"
#include "prometheus-whoson-exporter/sampler.h"
#include "reading/metrics.h"
#include "text/htmltext.h"
#include "version.h"

namespace {
webopts opts;
std::vector<MHD_Daemon*> daemons;
char headersread;        // a request's state once its headers are in
std::mutex reasonlock;   // guards lastreason: scrapes run at once
std::string lastreason;  // why the last reading was down, "" when it was up

/// A request whose password is being checked, while its connection waits.
struct request {
  MHD_Connection* connection;
  std::atomic<int> answer{-1};  // -1 while pending, then 0 denied or 1 granted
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
  std::vector<prometheus::MetricFamily> families =
      readfamilies(opts.table.key, opts.table.list.c_str(), why);
  notechange(why);
  families.push_back(reloadfamily());  // says the configuration is not what was asked
  for (auto& f : counterfamilies())
    families.push_back(std::move(f));
  if (!opts.exportermetrics)
    return families;
  for (auto& f : processfamilies())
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

/// Answers a request that may be served: by its path and method.
MHD_Result route(MHD_Connection* c, const char* url, const char* method) {
  bool metrics = opts.path == url, landing = std::strcmp(url, "/") == 0 && opts.path != "/";
  if (!metrics && !landing)
    return status(c, MHD_HTTP_NOT_FOUND);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
    return status(c, MHD_HTTP_METHOD_NOT_ALLOWED);
  if (landing)
    return answer(c, MHD_HTTP_OK, landingpage(opts.path), "text/html; charset=utf-8");
  exposition e = expose(
      MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT),
      MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING), scrape());
  return answer(c, MHD_HTTP_OK, e.body, e.type, true, e.gzipped);
}

/// Resumes a request's connection once its password is checked; runs on
/// the hashing thread.
void checked(void* arg, bool granted) {
  auto* r = static_cast<request*>(arg);
  r->answer = granted;
  MHD_resume_connection(r->connection);
}

/// Returns whether the Basic credentials of c's request hold a NUL, which
/// would cut the C strings that libmicrohttpd gives them in.
bool nulincredentials(MHD_Connection* c) {
  const char* h = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
  if (!h || strncasecmp(h, "Basic ", 6) != 0)
    return false;
  std::string_view b64 = std::string_view(h + 6);
  gnutls_datum_t in{reinterpret_cast<unsigned char*>(const_cast<char*>(b64.data())),
                    static_cast<unsigned>(b64.size())},
      out{};
  if (gnutls_base64_decode2(&in, &out) < 0)
    return true;  // not base 64: never served
  bool nul = std::memchr(out.data, 0, out.size) != nullptr;
  gnutls_free(out.data);
  return nul;
}

/// Gives a TLS connection, as it starts, the TLS state in force, which it
/// holds until it ends. A connection given none keeps the server's own
/// credentials, which refuse the handshake.
void connected(void*, MHD_Connection* c, void** socket, MHD_ConnectionNotificationCode code) {
  using holder = std::shared_ptr<const tlsstate>;
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    delete static_cast<holder*>(*socket);
    *socket = nullptr;
    return;
  }
  auto live = inforce();
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  auto* held = live->tls && i ? new (std::nothrow) holder(live->tls) : nullptr;
  if (!held)
    return;
  *socket = held;
  tlsuse(static_cast<gnutls_session_t>(i->tls_session), **held);
}

/// Returns whether c's request may be served: 1 yes, 0 no, -1 not yet
/// known (c is suspended until it is).
int allowed(MHD_Connection* c, void** state) {
  if (inforce()->config.users.empty())
    return 1;
  if (*state != &headersread)
    return static_cast<request*>(*state)->answer;
  char* password = nullptr;
  char* user = MHD_basic_auth_get_username_password(c, &password);
  if (!user || nulincredentials(c)) {
    MHD_free(user);
    MHD_free(password);
    return 0;
  }
  auto r = std::make_unique<request>();
  r->connection = c;
  authresult a = authcheck(user, password ? password : "", checked, r.get());
  if (password)
    std::memset(password, 0, std::strlen(password));
  MHD_free(user);
  MHD_free(password);
  if (a != authresult::pending)
    return a == authresult::granted;
  MHD_suspend_connection(c);
  *state = r.release();  // freed when the request ends
  return -1;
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
  // Called once the headers are in, then for each part of a body, then
  // once more at the request's end: answered then, so that the
  // connection can be kept alive for the next.
  if (!*state) {
    *state = &headersread;
    return MHD_YES;
  }
  if (*uploadsize) {
    *uploadsize = 0;  // a body is read and dropped
    return MHD_YES;
  }
  try {
    int ok = allowed(c, state);
    if (ok < 0)
      return MHD_YES;  // suspended, called again once resumed
    return ok ? route(c, url, method) : status(c, MHD_HTTP_UNAUTHORIZED);
  } catch (...) {
    // Out of memory in a reading, say: this answer fails, not the exporter.
    try {
      return status(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
    } catch (...) {
      return MHD_NO;
    }
  }
}

/// Frees what a request kept.
void ended(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  if (*state != &headersread)
    delete static_cast<request*>(*state);
  *state = nullptr;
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
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  const tlsconfig& t = inforce()->config.tls;
  if (t.on)
    flags |= MHD_USE_TLS;
  // Connection memory: requests are small, and 1,000 idle clients should
  // cost little; a header beyond it is refused.
  MHD_OptionItem tls[] = {
      {MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&tlsnone)},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(t.priorities.c_str())},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&connected), nullptr},
      {MHD_OPTION_END, 0, nullptr},
  };
  return MHD_start_daemon(
      flags, 0, nullptr, nullptr, handle, nullptr, MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_THREAD_POOL_SIZE, 2u, MHD_OPTION_CONNECTION_LIMIT, limit,
      MHD_OPTION_CONNECTION_TIMEOUT, idletimeout, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(16384), MHD_OPTION_NOTIFY_COMPLETED, ended, nullptr,
      MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_ARRAY, t.on ? tls : tls + 3, MHD_OPTION_END);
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
  authstart(inforce()->config.users);
  unsigned limit = connectionlimit(fds.size());
  for (int fd : fds) {
    MHD_Daemon* d = startone(fd, limit);
    if (!d) {
      why = "cannot serve: " + std::string(std::strerror(errno));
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
}
