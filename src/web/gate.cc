// The gate.
#include "web/gate.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace web {
namespace {

/// Returns whether a and b are the same but for the case of ASCII letters.
bool sameword(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

/// Counts one header field of a request into the framing at cls.
MHD_Result noteheader(void* cls, MHD_ValueKind, const char* name, const char* value) {
  framingnote(*static_cast<framing*>(cls), name, value ? value : "");
  return MHD_YES;
}

/// Returns whether the rate limit of live lets a request through now.
bool withinrate(gatestate& g, const snapshot& live) {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::lock_guard<std::mutex> hold(g.ratelock);
  if (g.bucket.interval != live.interval || g.bucket.burst != live.burst)
    g.bucket = makebucket(live.interval, live.burst);  // a new limit, read again
  return ratetake(g.bucket, now);
}

/// Returns the keys of c's client address.
peerkeys keysof(MHD_Connection* c) {
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return peerkeysof(i ? i->client_addr : nullptr);
}

/// Returns whether the rate limit of c's client address lets a request
/// through now; there is none unless the options ask for it.
bool withinpeerrate(gatestate& g, MHD_Connection* c) {
  if (!g.peerrate)
    return true;
  peerkeys k = keysof(c);
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::lock_guard<std::mutex> hold(g.ratelock);
  return peertake(*g.peerrate, k.address, now);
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

/// Resumes a request's connection once its password is checked; runs on
/// the hashing thread, or on the one that made room or stopped.
void checked(void* arg, authresult a) {
  auto* w = static_cast<authwait*>(arg);
  w->answer = a;
  MHD_resume_connection(w->connection);
}

/// Returns whether c's request may be served, as far as its credentials
/// tell: granted, denied, or pending when its password goes to the
/// hashing thread and c is suspended until the answer comes in w (busy
/// when it cannot). All the check needs is made before c is suspended;
/// from then on nothing can throw, and the auth gate owns c's resumption.
authresult credentials(gatestate& g, MHD_Connection* c, const snapshot& live, authwait& w) {
  const char* value = nullptr;
  size_t size = 0;
  std::string user, password;
  if (!MHD_lookup_connection_value_n(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION,
                                     std::strlen(MHD_HTTP_HEADER_AUTHORIZATION), &value, &size) ||
      !basiccredentials(std::string_view(value, size), user, password))
    return authresult::denied;
  // The password is not wiped from memory here: the request's header
  // stays in libmicrohttpd's buffer, in base64, until the buffer is reused.
  peerkeys keys = keysof(c);
  authresult a = authcached(*g.auth, live.users, user, password, &keys);
  if (a != authresult::pending)
    return a;
  const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  authjob j = authcheck(live.users, user, password, peerof(c), i ? i->connect_fd : -1, checked, &w);
  // Suspended before the check is queued, so that its answer cannot come
  // first; a connection that waits is closed if the client leaves.
  w.connection = c;
  MHD_suspend_connection(c);
  if (!authqueue(*g.auth, std::move(j))) {
    MHD_resume_connection(c);
    return authresult::busy;
  }
  return authresult::pending;
}
}  // namespace

void framingnote(framing& f, std::string_view name, std::string_view value) {
  if (sameword(name, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    f.lengths++;
  } else if (sameword(name, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    f.codings++;
    constexpr std::string_view space = " \t";
    value.remove_prefix(std::min(value.find_first_not_of(space), value.size()));
    value.remove_suffix(value.size() - std::min(value.find_last_not_of(space) + 1, value.size()));
    f.chunked = sameword(value, "chunked");
  }
}

bool framingbad(const framing& f, bool http10) {
  if (f.codings == 0)
    return f.lengths > 1;
  return f.lengths > 0 || f.codings > 1 || !f.chunked || http10;
}

verdict gatecheck(gatestate& g,
                  MHD_Connection* c,
                  const snapshot& live,
                  std::string_view version,
                  authwait& w) {
  framing f;
  MHD_get_connection_values(c, MHD_HEADER_KIND, noteheader, &f);
  if (framingbad(f, version == MHD_HTTP_VERSION_1_0))
    return {verdict::answer, MHD_HTTP_BAD_REQUEST};
  if (!withinpeerrate(g, c) || !withinrate(g, live))
    return {verdict::answer, MHD_HTTP_TOO_MANY_REQUESTS};
  if (live.config.users.empty())
    return {verdict::through};
  authresult a = credentials(g, c, live, w);
  if (a == authresult::pending)
    return {verdict::waiting};
  w.answer = a;
  return gateresumed(w);
}

verdict gateresumed(const authwait& w) {
  switch (w.answer.load()) {
    case authresult::granted:
      return {verdict::through};
    case authresult::busy:
      return {verdict::answer, MHD_HTTP_SERVICE_UNAVAILABLE};
    case authresult::gone:
      return {verdict::close};
    default:
      return {verdict::answer, MHD_HTTP_UNAUTHORIZED};
  }
}

}  // namespace web
