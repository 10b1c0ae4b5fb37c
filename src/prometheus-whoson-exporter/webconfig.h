// The web configuration file, in the Prometheus exporter-toolkit's format:
// TLS, basic authentication and extra response headers.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

/// Who must show a client certificate, as Go's tls.ClientAuthType says.
enum class clientauth { none, request, requireany, verifyifgiven, requireandverify };

/// What tls_server_config asks for.
struct tlsconfig {
  bool on = false;
  std::string certfile, keyfile;  // absolute; empty when given inline
  std::string cert, key;          // inline PEM; empty when given by file
  clientauth auth = clientauth::none;
  std::string clientca;    // the client CAs' PEM, from client_ca or its file
  std::string priorities;  // the GnuTLS priority string of the versions, suites and curves
};

/// A web configuration; the default is plain HTTP with no authentication.
struct webconfig {
  tlsconfig tls;
  std::map<std::string, std::string> users;  // user to bcrypt hash
  std::vector<std::pair<std::string, std::string>> headers;
};

/// Reads the configuration file at path into c; relative file names are
/// taken against its folder. False with why set ("KEY: reason", or the
/// file's) for anything it cannot honour: nothing is ignored.
bool loadwebconfig(const std::string& path, webconfig& c, std::string& why);

/// Returns the GnuTLS priority string for TLS versions min to max (10 to
/// 13), Go's cipher suite names (none for the defaults), Go's curve names
/// and the server's preference; "" with why set when a name is unknown or
/// the suites are no set that GnuTLS can be limited to exactly.
std::string tlspriorities(int min,
                          int max,
                          const std::vector<std::string>& suites,
                          const std::vector<std::string>& curves,
                          bool serverorder,
                          std::string& why);

/// Returns whether h is a bcrypt hash as htpasswd -B writes it.
bool isbcrypt(const std::string& h);
