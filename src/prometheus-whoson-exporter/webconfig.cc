// The web configuration file.
#include "prometheus-whoson-exporter/webconfig.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "text/util.h"

namespace {
/// A TLS 1.2 cipher suite by Go's name, as GnuTLS's parts.
struct suite {
  const char* name;
  // tlspriorities appends these after ":+" as they stand, so each must be spelt as a GnuTLS
  // priority string wants it.
  const char *kx, *cipher, *mac;
};
// A new row can make a list refused that was accepted before, since tlspriorities compares the
// suites asked for with every row its sets would let in. The last two rows have the same parts as
// the two above them, so either name asks for the same suite.
constexpr suite suites12[] = {
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", "RSA", "3DES-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "RSA", "AES-128-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "RSA", "AES-256-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", "RSA", "AES-128-CBC", "SHA256"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "RSA", "AES-128-GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", "ECDHE-RSA", "3DES-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "ECDHE-ECDSA", "AES-128-CBC", "SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "ECDHE-RSA", "AES-128-CBC", "SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305", "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305", "ECDHE-ECDSA", "CHACHA20-POLY1305", "AEAD"},
};

/// Go's curve names and GnuTLS's groups.
constexpr std::pair<const char*, const char*> curvenames[] = {
    {"CurveP256", "SECP256R1"},
    {"CurveP384", "SECP384R1"},
    {"CurveP521", "SECP521R1"},
    {"X25519", "X25519"},
};

/// Returns the version 10 to 13 of a name "TLS10" to "TLS13", or 0.
int tlsversion(const std::string& s) {
  for (int v = 10; v <= 13; v++)
    if (s == "TLS" + std::to_string(v))
      return v;
  return 0;
}

/// Returns what a client_auth_type names; false when it is none.
bool authtype(const std::string& s, clientauth& a) {
  constexpr std::pair<const char*, clientauth> types[] = {
      {"NoClientCert", clientauth::none},
      {"RequestClientCert", clientauth::request},
      {"RequireAnyClientCert", clientauth::requireany},
      {"VerifyClientCertIfGiven", clientauth::verifyifgiven},
      {"RequireAndVerifyClientCert", clientauth::requireandverify},
  };
  for (auto [name, value] : types)
    if (s == name) {
      // Set only on a match: an unknown name leaves a as it was.
      a = value;
      return true;
    }
  return false;
}

/// A configuration error: what was wrong, and at which key.
struct bad {
  // Begins with the key's path; loadwebconfig catches it and puts the configuration file's path in
  // front.
  std::string why;
};

/// Refuses every key of map n not in allowed; at names n for messages.
void onlykeys(const YAML::Node& n,
              const std::string& at,
              std::initializer_list<const char*> allowed) {
  if (n.IsNull())
    return;
  if (!n.IsMap())
    throw bad{at + ": not a map"};
  for (const auto& kv : n) {
    std::string k = kv.first.as<std::string>();
    // A misspelt key stops the load instead of being passed over. A key foo is told as
    // "tls_server_config.foo", or as plain "foo" at the root, where at is empty.
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return k == a; }))
      throw bad{(at.empty() ? "" : at + ".") + k + ": unknown key"};
  }
}

/// Returns the text at key of n, or "" when it is not there.
std::string text(const YAML::Node& n, const char* key, const std::string& at) {
  YAML::Node v = n[key];
  if (!v || v.IsNull())
    return "";
  if (!v.IsScalar())
    throw bad{at + "." + key + ": not a string"};
  // A number comes back as its text: min_version: 12 gives "12", which tlsversion then refuses.
  return v.as<std::string>();
}

/// Returns the texts of the list at key of n.
std::vector<std::string> texts(const YAML::Node& n, const char* key, const std::string& at) {
  std::vector<std::string> out;
  YAML::Node v = n[key];
  // No list and an empty list look alike to the caller; tlspriorities takes both as its defaults.
  if (!v || v.IsNull())
    return out;
  if (!v.IsSequence())
    throw bad{at + "." + key + ": not a list"};
  for (const auto& e : v)
    out.push_back(e.as<std::string>());
  return out;
}

/// Returns path taken against dir when it is relative.
std::string against(const std::string& dir, const std::string& path) {
  // An empty path stays empty, because pemsource tells by it that no file was named. With dir
  // "/etc/web", "a.pem" becomes "/etc/web/a.pem" and "/a.pem" is kept.
  return path.empty() || path[0] == '/' ? path : dir + "/" + path;
}

/// Returns the whole file at path; throws naming key (when there is one)
/// and the system's reason when it cannot be read.
std::string readwhole(const std::string& path, const std::string& key) {
  std::string out;
  int err = readfile(path.c_str(), out);
  if (err)
    throw bad{(key.empty() ? "" : key + ": ") + "cannot read " + path + ": " + std::strerror(err)};
  return out;
}

const char tlsat[] = "tls_server_config";

/// Reads the PEM given inline under key or by a file under filekey of n,
/// never both: the text into pem, or the file's name taken against dir
/// into file.
void pemsource(const YAML::Node& n,
               const std::string& dir,
               const char* key,
               const char* filekey,
               std::string& pem,
               std::string& file) {
  // Empty means not given, so an inline value of "" beside a file name is no conflict.
  pem = text(n, key, tlsat);
  file = against(dir, text(n, filekey, tlsat));
  if (!pem.empty() && !file.empty())
    throw bad{std::string(tlsat) + ": " + key + " and " + filekey + " both given"};
}

/// Reads the server's certificate and key of n into t; each must be given.
void readpair(const YAML::Node& n, const std::string& dir, tlsconfig& t) {
  // Only the names of the files are noted here; loadwebconfig reads their contents once the other
  // sections have passed.
  pemsource(n, dir, "cert", "cert_file", t.cert, t.certfile);
  pemsource(n, dir, "key", "key_file", t.key, t.keyfile);
  if (t.cert.empty() && t.certfile.empty())
    throw bad{std::string(tlsat) + ": missing cert_file or cert"};
  if (t.key.empty() && t.keyfile.empty())
    throw bad{std::string(tlsat) + ": missing key_file or key"};
}

/// Reads the client certificate policy of n and its CAs into t.
void readclients(const YAML::Node& n, const std::string& dir, tlsconfig& t) {
  const std::string at = tlsat;
  std::string auth = text(n, "client_auth_type", at), cafile;
  if (!auth.empty() && !authtype(auth, t.auth))
    throw bad{at + ".client_auth_type: unknown value \"" + auth + "\""};
  pemsource(n, dir, "client_ca", "client_ca_file", t.clientca, cafile);
  // The CA file is read at once, because the checks below look at the PEM itself: an empty file
  // counts as no CAs.
  if (!cafile.empty())
    t.clientca = readwhole(cafile, at + ".client_ca_file");
  // request and requireany may come with CAs or without; the two policies that verify must have
  // them, and none refuses them.
  bool verify = t.auth == clientauth::verifyifgiven || t.auth == clientauth::requireandverify;
  if (verify && t.clientca.empty())
    throw bad{at + ".client_auth_type: " + auth + " needs client_ca_file"};
  if (!t.clientca.empty() && t.auth == clientauth::none)
    throw bad{at + ": client CAs given without a client_auth_type"};
}

/// Returns the GnuTLS priorities of n's versions, suites and curves.
std::string readpriorities(const YAML::Node& n) {
  const std::string at = tlsat;
  std::string minv = text(n, "min_version", at), maxv = text(n, "max_version", at);
  // Each default stands alone: max_version TLS11 by itself gives lo 12 and hi 11, and is refused
  // below until min_version is lowered too.
  int lo = minv.empty() ? 12 : tlsversion(minv), hi = maxv.empty() ? 13 : tlsversion(maxv);
  if (!lo)
    throw bad{at + ".min_version: unknown version \"" + minv + "\""};
  if (!hi)
    throw bad{at + ".max_version: unknown version \"" + maxv + "\""};
  if (lo > hi)
    throw bad{at + ": min_version is above max_version"};
  YAML::Node order = n["prefer_server_cipher_suites"];
  std::string why;
  // An absent prefer_server_cipher_suites counts as true. An empty result can only mean failure,
  // since a good one begins with "NORMAL".
  std::string p = tlspriorities(lo, hi, texts(n, "cipher_suites", at),
                                texts(n, "curve_preferences", at), !order || order.as<bool>(), why);
  if (p.empty())
    throw bad{at + "." + why};
  return p;
}

/// Reads tls_server_config n into t, file names taken against dir.
void readtls(const YAML::Node& n, const std::string& dir, tlsconfig& t) {
  onlykeys(n, tlsat,
           {"cert", "key", "client_ca", "cert_file", "key_file", "client_auth_type",
            "client_ca_file", "client_allowed_sans", "min_version", "max_version", "cipher_suites",
            "prefer_server_cipher_suites", "curve_preferences"});
  // The key is in the list above only so that it gets this message and not "unknown key".
  if (n["client_allowed_sans"])
    throw bad{std::string(tlsat) + ".client_allowed_sans: not supported by this exporter"};
  readpair(n, dir, t);
  readclients(n, dir, t);
  t.priorities = readpriorities(n);
  // Set last, after each reader has passed; loadwebconfig reads the certificate and key files only
  // when it is on.
  t.on = true;
}

/// Reads http_server_config n into c.
void readhttp(const YAML::Node& n, webconfig& c) {
  const std::string at = "http_server_config";
  onlykeys(n, at, {"http2", "headers"});
  if (n["http2"])
    n["http2"].as<bool>();  // accepted; HTTP/1.1 is all this server speaks
  YAML::Node h = n["headers"];
  onlykeys(h, at + ".headers",
           {"Strict-Transport-Security", "X-Content-Type-Options", "X-Frame-Options",
            "X-XSS-Protection", "Content-Security-Policy"});
  if (!h || h.IsNull())
    return;
  for (const auto& kv : h) {
    std::string k = kv.first.as<std::string>(), v = kv.second.as<std::string>();
    // The first two headers take fixed values, case included, so "DENY" is refused. The others may
    // hold any text without CR or LF, which would end the header's line and start another.
    bool good = k == "X-Content-Type-Options" ? v == "nosniff"
                : k == "X-Frame-Options"      ? v == "deny" || v == "sameorigin"
                                              : v.find_first_of("\r\n") == v.npos;
    if (!good)
      throw bad{at + ".headers." + k + ": bad value \"" + v + "\""};
    // An empty value gets this far only for the three headers of free text, and leaves the header
    // out.
    if (!v.empty())
      c.headers.emplace_back(k, v);
  }
}

/// Reads basic_auth_users n into c.
void readusers(const YAML::Node& n, webconfig& c) {
  if (!n || n.IsNull())
    return;
  if (!n.IsMap())
    throw bad{"basic_auth_users: not a map"};
  for (const auto& kv : n) {
    std::string user = kv.first.as<std::string>(), hash = kv.second.as<std::string>();
    // The message names the user and not the value, which may be a password written in clear.
    if (!isbcrypt(hash))
      throw bad{"basic_auth_users." + user + ": not a bcrypt hash ($2y$, $2b$ or $2a$)"};
    c.users[user] = hash;
  }
}
}  // namespace

// The size is tested first, so that the indexes after it stay within the string. 60 is the 7
// characters of the prefix and the 53 after it.
bool isbcrypt(const std::string& h) {
  // $2y$CC$ then 53 characters of bcrypt's base 64.
  if (h.size() != 60 || h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$')
    return false;
  if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y')
    return false;
  if (h[4] < '0' || h[4] > '3' || h[5] < '0' || h[5] > '9')
    return false;
  // The tests above let 00 to 39 through; "39" gives 3 * 10 + 9 = 39 and falls to the range below.
  int cost = (h[4] - '0') * 10 + (h[5] - '0');
  return cost >= 4 && cost <= 31 &&
         h.find_first_not_of("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                             7) == h.npos;
}

std::string tlspriorities(int min,
                          int max,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& curves,
                          bool serverorder,
                          std::string& why) {
  // Drops NORMAL's own versions, so that the loop lets in just min to max.
  std::string p = "NORMAL:-VERS-ALL";
  for (int v = min; v <= max; v++)
    p += v == 10 ? ":+VERS-TLS1.0" : ":+VERS-TLS1." + std::to_string(v - 10);
  if (!names.empty()) {
    // GnuTLS takes sets of key exchanges, ciphers and MACs, not suites:
    // the list is honoured only when it is every suite those sets make.
    std::set<std::string> kx, cipher, mac, asked, made;
    for (const std::string& n : names) {
      auto s = std::find_if(std::begin(suites12), std::end(suites12),
                            [&](const suite& x) { return n == x.name; });
      if (s == std::end(suites12)) {
        why = "cipher_suites: unknown or unsupported suite \"" + n + "\"";
        return "";
      }
      kx.insert(s->kx), cipher.insert(s->cipher), mac.insert(s->mac);
      // As a set, asked counts a suite once, however often or by whichever of two names it is
      // listed.
      asked.insert(std::string(s->kx) + s->cipher + s->mac);
    }
    // Collects the rows the sets would admit. TLS_RSA_WITH_AES_128_CBC_SHA and
    // TLS_RSA_WITH_AES_128_GCM_SHA256 give one key exchange, two ciphers and two MACs, but just
    // those two rows fit, so made equals asked. TLS_RSA_WITH_AES_128_CBC_SHA256 with
    // TLS_RSA_WITH_AES_256_CBC_SHA would also let in TLS_RSA_WITH_AES_128_CBC_SHA: three made, two
    // asked, refused.
    for (const suite& s : suites12)
      if (kx.count(s.kx) && cipher.count(s.cipher) && mac.count(s.mac))
        made.insert(std::string(s.kx) + s.cipher + s.mac);
    if (made != asked) {
      why = "cipher_suites: GnuTLS cannot be limited to exactly these suites";
      return "";
    }
    p += ":-KX-ALL:-CIPHER-ALL:-MAC-ALL";
    // The sets come out sorted, so the order the suites were listed in does not reach the string;
    // the curves below do keep theirs.
    for (const auto* set : {&kx, &cipher, &mac})
      for (const std::string& x : *set)
        p += ":+" + x;
  }
  if (!curves.empty()) {
    p += ":-GROUP-ALL";
    for (const std::string& c : curves) {
      auto g = std::find_if(std::begin(curvenames), std::end(curvenames),
                            [&](auto& x) { return c == x.first; });
      if (g == std::end(curvenames)) {
        why = "curve_preferences: unknown curve \"" + c + "\"";
        return "";
      }
      p += std::string(":+GROUP-") + g->second;
    }
  }
  return serverorder ? p + ":%SERVER_PRECEDENCE" : p;
}

bool loadwebconfig(const std::string& path, webconfig& c, std::string& why) {
  // "web.yml" gives "." and "/etc/web.yml" gives "/etc"; for "/web.yml" substr leaves nothing,
  // which stands for the root.
  std::string dir = path.find('/') == path.npos ? "." : path.substr(0, path.rfind('/'));
  if (dir.empty())
    dir = "/";
  // The readers report by throwing, and both catches turn that into why and false. c keeps what
  // was set before the fault, so it must not be used after false.
  try {
    std::string text;
    if (int err = readfile(path.c_str(), text)) {
      why = path + ": " + std::strerror(err);
      return false;
    }
    YAML::Node root = YAML::Load(text);
    onlykeys(root, "",
             {"tls_server_config", "http_server_config", "basic_auth_users", "rate_limit"});
    if (root["rate_limit"])
      throw bad{"rate_limit: not supported by this exporter"};
    // With no value the section leaves TLS off, while an empty map {} goes to readtls and fails
    // for want of a certificate.
    if (root["tls_server_config"] && !root["tls_server_config"].IsNull())
      readtls(root["tls_server_config"], dir, c.tls);
    if (root["http_server_config"])
      readhttp(root["http_server_config"], c);
    readusers(root["basic_auth_users"], c);
    // Read last, so a fault in the settings is told before one in these files. Afterwards cert and
    // key hold the PEM whichever way it was given, and certfile and keyfile keep their names.
    if (c.tls.on && c.tls.certfile.size())
      c.tls.cert = readwhole(c.tls.certfile, "tls_server_config.cert_file");
    if (c.tls.on && c.tls.keyfile.size())
      c.tls.key = readwhole(c.tls.keyfile, "tls_server_config.key_file");
  } catch (const bad& b) {
    why = path + ": " + b.why;
    return false;
  } catch (const YAML::Exception& e) {
    why = path + ": " + e.what();
    return false;
  }
  return true;
}
