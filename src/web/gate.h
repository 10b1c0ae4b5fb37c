// The gate: what a request must pass, once its headers are in and
// before any body is read or any 100 Continue sent: its framing, the
// rate limit, then its credentials, each by the configuration it took.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include "web/auth.h"
#include "web/ratelimit.h"
#include "web/reload.h"

struct MHD_Connection;

namespace web {

/// How a request's headers frame its body: how many Content-Length and
/// Transfer-Encoding fields it has, and whether the one coding is chunked.
struct framing {
  unsigned lengths = 0, codings = 0;
  bool chunked = false;
};

/// Counts header field name with value in f.
void framingnote(framing& f, std::string_view name, std::string_view value);

/// Returns whether f leaves the body's end in doubt, as RFC 9112 (6.1,
/// 6.3) has it: two Content-Length fields, Content-Length with
/// Transfer-Encoding, a Transfer-Encoding other than chunked alone, or
/// any Transfer-Encoding in an HTTP/1.0 request. Such a request is
/// answered 400 and its connection closed: behind a proxy that reads the
/// framing otherwise, the rest would be taken for another request.
bool framingbad(const framing& f, bool http10);

/// The gate's own: the rate buckets and the password checks.
struct gatestate {
  std::mutex ratelock;  // guards bucket and peerrate
  ratebucket bucket;
  std::unique_ptr<peerbuckets> peerrate;  // each address's, when the options ask for them
  std::unique_ptr<authgate> auth;
};

/// A request's wait for its password check: its connection is suspended
/// from the check's queueing to its answer, and the auth gate, which
/// gives the answer once whatever happens, resumes it.
struct authwait {
  MHD_Connection* connection = nullptr;
  std::atomic<authresult> answer{authresult::pending};
};

/// What the gate lets a request do.
struct verdict {
  enum { through, answer, waiting, close } what;
  unsigned code = 0;  // the status to answer with
};

/// Looks at request c's headers, just in, by the configuration live:
/// through, answered (400 for its framing, 429 beyond its address's
/// rate or the server's, 401
/// without the credentials, 503 when the checks are too many), or
/// waiting, suspended until w's answer comes; then gateresumed says what
/// it came to. version is the request's HTTP version.
verdict gatecheck(gatestate& g,
                  MHD_Connection* c,
                  const snapshot& live,
                  std::string_view version,
                  authwait& w);

/// Returns what a password check's answer in w lets its request do:
/// through when granted, 401 when denied, 503 when busy, closed when its
/// client has gone.
verdict gateresumed(const authwait& w);

}  // namespace web
