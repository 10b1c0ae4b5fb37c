// The web configuration file, in the Prometheus exporter-toolkit's format:
// TLS, basic authentication, extra response headers and a rate limit.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/files.h"

namespace web {

/// Who must show a client certificate, as Go's tls.ClientAuthType says.
enum class clientauth { none, request, requireany, verifyifgiven, requireandverify };

/// What tls_server_config asks for.
struct tlsconfig {
  bool on = false;
  std::string certfile, keyfile;  // absolute; empty when given inline
  std::string clientcafile;       // absolute; empty when given inline or not at all
  std::string cert, key;          // the PEM texts, inline or read from the files
  clientauth auth = clientauth::none;
  std::string clientca;    // the client CAs' PEM, from client_ca or its file
  std::string priorities;  // the GnuTLS priority string of the versions, suites and curves
  std::vector<std::string> allowedsans;  // a client certificate names one of these; none: any
  // What the priorities were made of, to tell a weaker one: the versions
  // served (TLS13 alone where TLS 1.3's suites were named alone), and the
  // TLS 1.2 suites and curves named (none for the defaults).
  int minversion = 12, maxversion = 13;
  std::vector<std::string> suites, curves;
};

/// The toolkit's one token bucket for the server: a token every interval,
/// at most burst of them kept.
struct ratelimit {
  std::chrono::nanoseconds interval{0};  // 0 for no limit; Go's range, as its time.Duration
  unsigned burst = 0;                    // at least 1 when interval is set
};

/// A web configuration; the default is plain HTTP with no authentication.
/// http_server_config.http2 is taken and does nothing: libmicrohttpd
/// speaks HTTP/1.1 alone, so HTTP/2 is never offered, whatever it says.
struct webconfig {
  tlsconfig tls;
  std::map<std::string, std::string> users;  // user to bcrypt hash
  std::vector<std::pair<std::string, std::string>> headers;
  ratelimit rate;
  // Every file read, the configuration first, with the stamp of what was
  // read (the empty stamp when it could not be): a change to any of them
  // is a change of the configuration.
  std::vector<std::pair<std::string, stamp>> files;
  std::string sum;  // the SHA-256 of the configuration file's bytes, in hex
  // How a file ends mid-way, as a half-written one does ("the file ends
  // mid-way, without its last newline", "PATH ends mid-way, in a PEM
  // block"); "" when none does. Said only of a refused configuration.
  std::string cut;
};

/// Reads the configuration file at path into c; relative file names are
/// taken against its folder. False with why set ("PATH: KEY: reason", or
/// "PATH: reason"; each section's fault, "; " between them) for anything
/// it cannot honour: nothing is ignored, a key given twice at any level
/// and a second YAML document are refused, and so is a number or duration
/// beyond what its user holds. fault, when given, then says what kind of
/// refusal it is: "missing", "unreadable", "incomplete" (a file ends
/// mid-way) or "invalid". Throws nothing. c.files is filled even then.
bool loadwebconfig(const std::string& path,
                   webconfig& c,
                   std::string& why,
                   std::string* fault = nullptr);

/// Returns the SHA-256 of bytes in hex, as sha256sum writes it.
std::string sha256hex(std::string_view bytes);

/// Returns every way next weakens the configuration in force was ("KEY:
/// what", "; " between them), "" when it does not: it turns TLS on or off (which takes a restart:
/// the listening sockets are made for one), drops basic authentication, loosens the client
/// certificate rule (a requirement or verification dropped, SANs widened or dropped, a client CA
/// added), lowers min_version, adds cipher suites or curves (or drops their list for the defaults),
/// drops or changes a header, or loosens or drops the rate limit. Users added and hashes changed
/// are no weakening, nor a higher max_version, nor a renewed certificate. A change the watcher
/// found must never open what was closed: a half-written file would.
std::string weakening(const webconfig& was, const webconfig& next);

/// Returns the GnuTLS priority string for TLS versions min to max (10 to
/// 13), Go's cipher suite names (none for the defaults), Go's curve names
/// and the server's preference; "" with why set when a name is unknown or
/// the suites are no set that GnuTLS can be limited to exactly. TLS 1.3's
/// suite names choose nothing, as in Go; given alone, they leave the
/// older versions no suite, so TLS 1.3 alone is served.
std::string tlspriorities(int min,
                          int max,
                          const std::vector<std::string>& suites,
                          const std::vector<std::string>& curves,
                          bool serverorder,
                          std::string& why);

/// Returns whether h is a bcrypt hash as htpasswd -B writes it.
bool isbcrypt(const std::string& h);

}  // namespace web
