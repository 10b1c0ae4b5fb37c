// The web configuration file.
#include "web/webconfig.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "text/duration.h"
#include "text/number.h"

namespace web {

namespace {
/// A TLS 1.2 cipher suite by Go's name, as GnuTLS's parts.
struct suite {
  const char* name;
  const char *kx, *cipher, *mac;
};
/// The TLS 1.2 suites of Go's tls.CipherSuites(), which the toolkit
/// takes; not those Go calls insecure (RC4, 3DES, CBC with SHA-256), nor
/// the older spellings of ChaCha20's names, which it refuses too.
constexpr suite suites12[] = {
    {"TLS_RSA_WITH_AES_128_CBC_SHA", "RSA", "AES-128-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", "RSA", "AES-256-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", "RSA", "AES-128-GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", "RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA", "CHACHA20-POLY1305", "AEAD"},
};

/// TLS 1.3's suites by Go's names: taken, as Go takes them, and choosing
/// nothing, as Go's TLS 1.3 suites cannot be chosen.
constexpr const char* suites13[] = {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                                    "TLS_CHACHA20_POLY1305_SHA256"};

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
      {"RequireClientCert", clientauth::requireany},  // the toolkit's older name
      {"VerifyClientCertIfGiven", clientauth::verifyifgiven},
      {"RequireAndVerifyClientCert", clientauth::requireandverify},
  };
  for (auto [name, value] : types)
    if (s == name) {
      a = value;
      return true;
    }
  return false;
}

/// A configuration error: what was wrong, and at which key.
struct bad {
  std::string why;
};

/// The most nodes a configuration may hold, aliases followed: a web
/// configuration has some dozens, a billion laughs has a billion.
constexpr size_t maxnodes = 100000;

/// The deepest a configuration may nest, aliases followed: an alias inside
/// what it names makes a loop.
constexpr int maxdepth = 64;

/// Refuses a key given twice in any map under n, which at names; counts
/// the nodes against budget, and n's depth.
void nodupes(const YAML::Node& n, const std::string& at, size_t& budget, int depth = 0) {
  if (budget-- == 0)
    throw bad{"more than " + std::to_string(maxnodes) + " YAML nodes"};
  if (depth > maxdepth)
    throw bad{at + ": nested deeper than " + std::to_string(maxdepth)};
  if (n.IsSequence())
    for (size_t i = 0; i < n.size(); i++)
      nodupes(n[i], at + "[" + std::to_string(i) + "]", budget, depth + 1);
  if (!n.IsMap())
    return;
  std::set<std::string> seen;
  for (const auto& kv : n) {
    std::string k = kv.first.IsScalar() ? kv.first.Scalar() : "?";
    std::string here = at.empty() ? k : at + "." + k;
    if (kv.first.IsScalar() && !seen.insert(k).second)
      throw bad{here + ": key given twice (again at line " +
                std::to_string(kv.first.Mark().line + 1) + ")"};
    nodupes(kv.second, here, budget, depth + 1);
  }
}

/// What yaml-cpp's parser tells of a document: where it starts, nothing
/// else (its interface is a class to derive from).
struct documentstart : YAML::EventHandler {
  int line = -1;
  void OnDocumentStart(const YAML::Mark& m) override { line = m.line; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&,
                const std::string&,
                YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&,
                       const std::string&,
                       YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&,
                  const std::string&,
                  YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

/// Returns the one document of text, refusing any more.
YAML::Node onedocument(const std::string& text) {
  // The first document, then whether a second follows: two steps of the
  // parser at most (YAML::LoadAll can loop on some bytes without end).
  YAML::Node root = YAML::Load(text);
  std::istringstream in(text);
  YAML::Parser parser(in);
  documentstart first, second;
  if (parser.HandleNextDocument(first) && parser.HandleNextDocument(second))
    throw bad{"a second YAML document" +
              (second.line >= 0 ? " at line " + std::to_string(second.line + 1) : std::string()) +
              ": the file holds one"};
  size_t budget = maxnodes;
  nodupes(root, "", budget);
  return root;
}

/// Returns the name of key under at, for messages.
std::string keyname(const std::string& at, const std::string& key) {
  return at.empty() ? key : at + "." + key;
}

/// Refuses every key of map n not in allowed; at names n for messages.
void onlykeys(const YAML::Node& n,
              const std::string& at,
              std::initializer_list<const char*> allowed) {
  if (n.IsNull())
    return;
  if (!n.IsMap())
    throw bad{(at.empty() ? "the file" : at) + ": not a map"};
  for (const auto& kv : n) {
    if (!kv.first.IsScalar())
      throw bad{at + ": a key that is not a string"};
    const std::string& k = kv.first.Scalar();
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return k == a; }))
      throw bad{keyname(at, k) + ": unknown key"};
  }
}

/// Returns the text of scalar v, named at for messages.
std::string scalar(const YAML::Node& v, const std::string& at) {
  if (!v.IsScalar())
    throw bad{at + ": not a string"};
  return v.Scalar();
}

/// Returns the text at key of n, or "" when it is not there.
std::string text(const YAML::Node& n, const char* key, const std::string& at) {
  YAML::Node v = n[key];
  return !v || v.IsNull() ? "" : scalar(v, keyname(at, key));
}

/// Returns the truth at key of n, or fallback when it is not there.
bool flag(const YAML::Node& n, const char* key, const std::string& at, bool fallback) {
  YAML::Node v = n[key];
  bool out = fallback;
  if (v && !YAML::convert<bool>::decode(v, out))
    throw bad{keyname(at, key) + ": not true or false"};
  return out;
}

/// Returns the texts of the list at key of n.
std::vector<std::string> texts(const YAML::Node& n, const char* key, const std::string& at) {
  std::vector<std::string> out;
  YAML::Node v = n[key];
  if (!v || v.IsNull())
    return out;
  if (!v.IsSequence())
    throw bad{keyname(at, key) + ": not a list"};
  for (const auto& e : v)
    out.push_back(scalar(e, keyname(at, key) + "[" + std::to_string(out.size()) + "]"));
  return out;
}

/// Returns path taken against dir when it is relative.
std::string against(const std::string& dir, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : dir + "/" + path;
}

/// Returns the whole PEM file at path, noting it in c.files; throws
/// naming key when it cannot be read.
std::string readpem(const std::string& path, const std::string& key, webconfig& c) {
  std::string out;
  auto& [name, s] = c.files.emplace_back(path, stamp{});
  std::string why = readcapped(name, pemcap, out, s);
  if (!why.empty())
    throw bad{key + ": cannot read " + path + ": " + why};
  size_t begin = out.rfind("-----BEGIN ");
  if (begin != out.npos && out.find("-----END ", begin) == out.npos && c.cut.empty())
    c.cut = path + " ends mid-way, in a PEM block";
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
  pem = text(n, key, tlsat);
  file = against(dir, text(n, filekey, tlsat));
  if (!pem.empty() && !file.empty())
    throw bad{std::string(tlsat) + ": " + key + " and " + filekey + " both given"};
}

/// Reads the server's certificate and key of n into t; each must be given.
void readpair(const YAML::Node& n, const std::string& dir, tlsconfig& t) {
  pemsource(n, dir, "cert", "cert_file", t.cert, t.certfile);
  pemsource(n, dir, "key", "key_file", t.key, t.keyfile);
  if (t.cert.empty() && t.certfile.empty())
    throw bad{std::string(tlsat) + ": missing cert_file or cert"};
  if (t.key.empty() && t.keyfile.empty())
    throw bad{std::string(tlsat) + ": missing key_file or key"};
}

/// Reads the client certificate policy of n and its CAs into t.
void readclients(const YAML::Node& n, const std::string& dir, webconfig& c) {
  const std::string at = tlsat;
  tlsconfig& t = c.tls;
  std::string auth = text(n, "client_auth_type", at), cafile;
  if (!auth.empty() && !authtype(auth, t.auth))
    throw bad{at + ".client_auth_type: unknown value \"" + auth + "\""};
  pemsource(n, dir, "client_ca", "client_ca_file", t.clientca, cafile);
  t.clientcafile = cafile;
  if (!cafile.empty())
    t.clientca = readpem(cafile, at + ".client_ca_file", c);
  bool verify = t.auth == clientauth::verifyifgiven || t.auth == clientauth::requireandverify;
  if (verify && t.clientca.empty())
    throw bad{at + ".client_auth_type: " + auth + " needs client_ca_file"};
  if (!t.clientca.empty() && t.auth == clientauth::none)
    throw bad{at + ": client CAs given without a client_auth_type"};
  t.allowedsans = texts(n, "client_allowed_sans", at);
  if (!t.allowedsans.empty() && !verify)
    throw bad{at +
              ".client_allowed_sans: needs a verified client certificate "
              "(RequireAndVerifyClientCert or VerifyClientCertIfGiven)"};
}

/// Returns the GnuTLS priorities of n's versions, suites and curves, and
/// notes what they were made of in t.
std::string readpriorities(const YAML::Node& n, tlsconfig& t) {
  const std::string at = tlsat;
  std::string minv = text(n, "min_version", at), maxv = text(n, "max_version", at);
  int lo = minv.empty() ? 12 : tlsversion(minv), hi = maxv.empty() ? 13 : tlsversion(maxv);
  if (!lo)
    throw bad{at + ".min_version: unknown version \"" + minv + "\""};
  if (!hi)
    throw bad{at + ".max_version: unknown version \"" + maxv + "\""};
  if (lo > hi)
    throw bad{at + ": min_version is above max_version"};
  std::string why;
  std::vector<std::string> names = texts(n, "cipher_suites", at);
  t.curves = texts(n, "curve_preferences", at);
  std::string p =
      tlspriorities(lo, hi, names, t.curves, flag(n, "prefer_server_cipher_suites", at, true), why);
  if (p.empty())
    throw bad{at + "." + why};
  for (const std::string& x : names)
    if (std::find(std::begin(suites13), std::end(suites13), x) == std::end(suites13))
      t.suites.push_back(x);
  t.minversion = !names.empty() && t.suites.empty() ? 13 : lo;
  t.maxversion = hi;
  return p;
}

/// Reads tls_server_config n into c.tls, file names taken against dir.
void readtls(const YAML::Node& n, const std::string& dir, webconfig& c) {
  onlykeys(n, tlsat,
           {"cert", "key", "client_ca", "cert_file", "key_file", "client_auth_type",
            "client_ca_file", "client_allowed_sans", "min_version", "max_version", "cipher_suites",
            "prefer_server_cipher_suites", "curve_preferences"});
  tlsconfig& t = c.tls;
  readpair(n, dir, t);
  readclients(n, dir, c);
  t.priorities = readpriorities(n, t);
  if (!t.certfile.empty())
    t.cert = readpem(t.certfile, std::string(tlsat) + ".cert_file", c);
  if (!t.keyfile.empty())
    t.key = readpem(t.keyfile, std::string(tlsat) + ".key_file", c);
  t.on = true;
}

/// Reads http_server_config n into c.
void readhttp(const YAML::Node& n, webconfig& c) {
  const std::string at = "http_server_config";
  onlykeys(n, at, {"http2", "headers"});
  flag(n, "http2", at, true);  // taken; HTTP/1.1 is all this server speaks
  YAML::Node h = n["headers"];
  if (!h || h.IsNull())
    return;
  onlykeys(h, at + ".headers",
           {"Strict-Transport-Security", "X-Content-Type-Options", "X-Frame-Options",
            "X-XSS-Protection", "Content-Security-Policy"});
  for (const auto& kv : h) {
    std::string k = kv.first.Scalar(), v = scalar(kv.second, at + ".headers." + k);
    bool good = k == "X-Content-Type-Options" ? v == "nosniff"
                : k == "X-Frame-Options"      ? v == "deny" || v == "sameorigin"
                                              : v.find_first_of(std::string("\r\n\0", 3)) == v.npos;
    if (!good)
      throw bad{at + ".headers." + k + ": bad value \"" + v + "\""};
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
  std::string bads;
  for (const auto& kv : n) {
    std::string user = scalar(kv.first, "basic_auth_users: a user");
    std::string hash = scalar(kv.second, "basic_auth_users." + user);
    if (user.find('\0') != user.npos)
      throw bad{"basic_auth_users: a user name with a NUL in it"};
    if (!isbcrypt(hash))
      bads += (bads.empty() ? "" : "; ") + ("basic_auth_users." + user) +
              ": not a bcrypt hash ($2y$, $2b$ or $2a$)";
    c.users[user] = hash;
  }
  if (!bads.empty())
    throw bad{bads};  // every user's, as a file of many users pasted wrong has many
}

/// Reads rate_limit n into c.
void readrate(const YAML::Node& n, webconfig& c) {
  const std::string at = "rate_limit";
  if (!n || n.IsNull())
    return;
  onlykeys(n, at, {"interval", "burst"});
  std::string interval = text(n, "interval", at), burst = text(n, "burst", at);
  int64_t ns = 0, count = 0;
  if (!interval.empty() && !text::parsegoduration(interval, ns))
    throw bad{at + ".interval: not a duration \"" + interval +
              "\" (Go's, as 1s, 250ms or 1m30s, and at most 2562047h)"};
  if (!burst.empty() && !text::parseint(burst, 0, UINT32_MAX, count))
    throw bad{at + ".burst: not a count \"" + burst + "\" (0 to 4294967295)"};
  c.rate.interval = std::chrono::nanoseconds(ns);
  c.rate.burst = static_cast<unsigned>(count);
  if (ns > 0 && count == 0)
    throw bad{at + ".burst: at least 1 with an interval, or no request is served"};
}

/// Reads the section key of root with read, adding to faults what it
/// refused, key named in what yaml-cpp or the library throws there (a
/// node of the wrong kind, memory).
template <class F>
void section(const YAML::Node& root, const char* key, std::vector<std::string>& faults, F read) {
  try {
    read(root[key]);
  } catch (const bad& b) {
    faults.push_back(b.why);
  } catch (const YAML::Exception& e) {
    faults.push_back(std::string(key) + ": " + e.msg);
  } catch (const std::exception& e) {
    faults.push_back(std::string(key) + ": " + e.what());
  }
}

/// Returns whether list b admits what list a does not; an empty list is
/// the defaults, or any, which admit more than any list.
bool widens(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty())
    return false;
  return b.empty() || std::any_of(b.begin(), b.end(), [&](const std::string& x) {
           return std::find(a.begin(), a.end(), x) == a.end();
         });
}

/// Returns the certificates of PEM text, each as its base 64 alone.
std::vector<std::string> certificates(const std::string& pem) {
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----",
                             end = "-----END CERTIFICATE-----";
  std::vector<std::string> out;
  for (size_t at = pem.find(begin); at != pem.npos; at = pem.find(begin, at)) {
    size_t stop = pem.find(end, at);
    if (stop == pem.npos)
      break;
    std::string body;
    for (char ch : std::string_view(pem).substr(at + begin.size(), stop - at - begin.size()))
      if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t')
        body += ch;
    out.push_back(body);
    at = stop;
  }
  return out;
}

/// Returns how b's client certificate rule is looser than a's, "" when
/// it is not: a requirement or verification dropped, SANs widened or
/// dropped, a client CA added.
std::string loosens(const tlsconfig& a, const tlsconfig& b) {
  auto require = [](clientauth x) {
    return x == clientauth::requireany || x == clientauth::requireandverify;
  };
  auto verify = [](clientauth x) {
    return x == clientauth::verifyifgiven || x == clientauth::requireandverify;
  };
  if (require(a.auth) && !require(b.auth))
    return "client_auth_type: a client certificate no longer required";
  if (verify(a.auth) && !verify(b.auth))
    return "client_auth_type: a client certificate no longer verified";
  if (widens(a.allowedsans, b.allowedsans))
    return "client_allowed_sans: widened or dropped";
  if (verify(a.auth) && widens(certificates(a.clientca), certificates(b.clientca)))
    return "client_ca_file: a client CA added";
  return "";
}

/// Returns how b's rate limit is looser than a's, "" when it is not.
std::string loosens(const ratelimit& a, const ratelimit& b) {
  if (a.interval.count() == 0)
    return "";
  if (b.interval.count() == 0)
    return "rate_limit: dropped";
  if (b.interval < a.interval)
    return "rate_limit.interval: shortened";
  if (b.burst > a.burst)
    return "rate_limit.burst: raised from " + std::to_string(a.burst) + " to " +
           std::to_string(b.burst);
  return "";
}

/// Returns how next's headers are weaker than was's: each one dropped
/// or changed.
std::vector<std::string> weakerheaders(const webconfig& was, const webconfig& next) {
  std::vector<std::string> out;
  for (const auto& h : was.headers) {
    auto n = std::find_if(next.headers.begin(), next.headers.end(),
                          [&](auto& x) { return x.first == h.first; });
    if (n == next.headers.end() || n->second != h.second)
      out.push_back("http_server_config.headers." + h.first + ": " +
                    (n == next.headers.end() ? "dropped" : "changed"));
  }
  return out;
}
}  // namespace

bool isbcrypt(const std::string& h) {
  // $2y$CC$ then 53 characters of bcrypt's base 64.
  if (h.size() != 60 || h[0] != '$' || h[1] != '2' || h[3] != '$' || h[6] != '$')
    return false;
  if (h[2] != 'a' && h[2] != 'b' && h[2] != 'y')
    return false;
  int64_t cost = 0;
  if (!text::parseint(std::string_view(h).substr(4, 2), 4, 31, cost))
    return false;
  return h.find_first_not_of("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                             7) == h.npos;
}

std::string tlspriorities(int min,
                          int max,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& curves,
                          bool serverorder,
                          std::string& why) {
  // GnuTLS takes sets of key exchanges, ciphers and MACs, not suites:
  // the list is honoured only when it is every suite those sets make.
  std::set<std::string> kx, cipher, mac, asked, made;
  for (const std::string& n : names) {
    if (std::find(std::begin(suites13), std::end(suites13), n) != std::end(suites13))
      continue;
    auto s = std::find_if(std::begin(suites12), std::end(suites12),
                          [&](const suite& x) { return n == x.name; });
    if (s == std::end(suites12)) {
      why = "cipher_suites: unknown or unsupported suite \"" + n + "\"";
      return "";
    }
    kx.insert(s->kx), cipher.insert(s->cipher), mac.insert(s->mac);
    asked.insert(std::string(s->kx) + s->cipher + s->mac);
  }
  for (const suite& s : suites12)
    if (kx.count(s.kx) && cipher.count(s.cipher) && mac.count(s.mac))
      made.insert(std::string(s.kx) + s.cipher + s.mac);
  if (made != asked) {
    why = "cipher_suites: GnuTLS cannot be limited to exactly these suites";
    return "";
  }
  // TLS 1.3's names alone leave the older versions no suite, as in Go.
  if (!names.empty() && asked.empty()) {
    if (max < 13) {
      why = "cipher_suites: TLS 1.3's suites alone, and max_version is below TLS13";
      return "";
    }
    min = 13;
  }
  std::string p = "NORMAL:-VERS-ALL";
  for (int v = min; v <= max; v++)
    p += v == 10 ? ":+VERS-TLS1.0" : ":+VERS-TLS1." + std::to_string(v - 10);
  if (!asked.empty()) {
    p += ":-KX-ALL:-CIPHER-ALL:-MAC-ALL";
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

std::string weakening(const webconfig& was, const webconfig& next) {
  const std::string at = std::string(tlsat) + ".";
  std::vector<std::string> found;
  if (was.tls.on != next.tls.on)
    found.push_back(std::string(tlsat) + ": turning TLS " + (was.tls.on ? "off" : "on") +
                    " takes a restart");
  if (!was.users.empty() && next.users.empty())
    found.push_back("basic_auth_users: turning basic authentication off");
  if (std::string w = loosens(was.tls, next.tls); !w.empty() && next.tls.on)
    found.push_back(std::string(tlsat) + ": weakening the client certificate check: " + w);
  if (was.tls.on && next.tls.on && next.tls.minversion < was.tls.minversion)
    found.push_back(at + "min_version: lowered from TLS" + std::to_string(was.tls.minversion) +
                    " to TLS" + std::to_string(next.tls.minversion));
  // TLS 1.2's suites matter only while TLS 1.2 or below is served.
  if (was.tls.on && next.tls.on && next.tls.minversion < 13 &&
      widens(was.tls.suites, next.tls.suites))
    found.push_back(at + "cipher_suites: suites added");
  if (was.tls.on && next.tls.on && widens(was.tls.curves, next.tls.curves))
    found.push_back(at + "curve_preferences: curves added");
  for (std::string& w : weakerheaders(was, next))
    found.push_back(std::move(w));
  if (std::string w = loosens(was.rate, next.rate); !w.empty())
    found.push_back(w);
  std::string all;
  for (const std::string& w : found)
    all += (all.empty() ? "" : "; ") + w;
  return all;
}

bool loadwebconfig(const std::string& path, webconfig& c, std::string& why, std::string* fault) {
  std::string kind = "invalid", text;
  std::vector<std::string> faults;
  // Nothing thrown leaves: a configuration that cannot be read is refused.
  try {
    std::string dir = path.find('/') == path.npos ? "." : path.substr(0, path.rfind('/'));
    if (dir.empty())
      dir = "/";
    auto& [name, s] = c.files.emplace_back(path, stamp{});
    if (std::string err = readcapped(path, configcap, text, s); !err.empty()) {
      kind = access(path.c_str(), F_OK) != 0 && errno == ENOENT ? "missing" : "unreadable";
      faults.push_back(err);
    } else {
      c.sum = sha256hex(text);
      if (!text.empty() && text.back() != '\n')
        c.cut = "the file ends mid-way, without its last newline";
      YAML::Node root = onedocument(text);
      onlykeys(root, "",
               {"tls_server_config", "http_server_config", "basic_auth_users", "rate_limit"});
      // Each section read whatever another holds, so that every fault is
      // told at once, one for each.
      section(root, "tls_server_config", faults, [&](const YAML::Node& n) {
        if (n && !n.IsNull())
          readtls(n, dir, c);
      });
      section(root, "http_server_config", faults, [&](const YAML::Node& n) {
        if (n)
          readhttp(n, c);
      });
      section(root, "basic_auth_users", faults, [&](const YAML::Node& n) { readusers(n, c); });
      section(root, "rate_limit", faults, [&](const YAML::Node& n) { readrate(n, c); });
    }
  } catch (const bad& b) {
    faults.push_back(b.why);
  } catch (const std::exception& e) {
    faults.push_back(e.what());  // yaml-cpp's parser, with the line and column
  } catch (...) {
    faults.push_back("cannot be read");
  }
  if (faults.empty())
    return true;
  if (!c.cut.empty() && kind == "invalid") {
    kind = "incomplete";
    faults.insert(faults.begin(), "incomplete: " + c.cut);
  }
  why = path + ":";
  for (size_t i = 0; i < faults.size(); i++)
    why += (i ? "; " : " ") + faults[i];
  if (fault)
    *fault = kind;
  return false;
}

std::string sha256hex(std::string_view bytes) {
  unsigned char d[32];
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, bytes.data(), bytes.size(), d) != 0)
    return "";
  std::string out;
  for (unsigned char b : d) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

}  // namespace web
