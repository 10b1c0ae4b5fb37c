// The exporter's TLS state.
#include "web/tls.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "text/log.h"

namespace web {

struct tlsstate {
  gnutls_certificate_credentials_t creds = nullptr;
  gnutls_priority_t priorities = nullptr;
  clientauth auth = clientauth::none;
  std::vector<std::string> allowedsans;
  int minversion = 12, maxversion = 13;  // the versions served, 10 to 13
  versionnote* note = nullptr;           // where a client with none of them is told

  tlsstate() = default;
  tlsstate(const tlsstate&) = delete;
  tlsstate& operator=(const tlsstate&) = delete;
  ~tlsstate();
};

namespace {
// The state of each credentials, for the handshake's checks: GnuTLS gives
// them the session alone, and libmicrohttpd keeps the session's own
// pointer. Looked up, never read from a file, under this lock; a state is
// in it from its making to its end, and a session holds its state.
std::mutex lock;
std::map<const void*, const tlsstate*> stateof;

/// Returns the datum of text.
gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

/// Returns the state whose credentials session uses; null for none.
const tlsstate* statefor(gnutls_session_t session) {
  void* creds = nullptr;
  if (gnutls_credentials_get(session, GNUTLS_CRD_CERTIFICATE, &creds) < 0)
    return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  auto s = stateof.find(creds);
  return s == stateof.end() ? nullptr : s->second;
}

/// Returns the SANs allowed for the credentials session uses; null for any.
const std::vector<std::string>* allowedfor(gnutls_session_t session) {
  const tlsstate* s = statefor(session);
  return !s || s->allowedsans.empty() ? nullptr : &s->allowedsans;
}

/// Verifies the client's certificate in the handshake, as a client's:
/// its chain to the client CAs, its time, the clientAuth key purpose
/// (a certificate for servers alone is refused), and the allowed SANs.
/// A client that sent none passes, for the policy to decide.
int verifypeer(gnutls_session_t session) {
  unsigned n = 0;
  const gnutls_datum_t* peers = gnutls_certificate_get_peers(session, &n);
  if (!peers || n == 0)
    return 0;
  gnutls_typed_vdata_st purpose{};
  purpose.type = GNUTLS_DT_KEY_PURPOSE_OID;
  purpose.data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_CLIENT));
  unsigned status = 0;
  if (gnutls_certificate_verify_peers(session, &purpose, 1, &status) != 0 || status != 0)
    return -1;
  const std::vector<std::string>* allowed = allowedfor(session);
  return !allowed || sansallowed(peers[0], *allowed) ? 0 : -1;
}

/// Returns the text of SAN number i of crt, as Go's x509 gives it; false
/// when there is no such SAN.
bool santext(gnutls_x509_crt_t crt, unsigned i, std::string& out, bool& known) {
  char buf[1024];
  size_t size = sizeof buf;
  int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buf, &size, nullptr);
  if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE)
    return false;
  known = type == GNUTLS_SAN_DNSNAME || type == GNUTLS_SAN_RFC822NAME || type == GNUTLS_SAN_URI ||
          type == GNUTLS_SAN_IPADDRESS;
  if (type < 0 || !known)
    return known = false, true;  // too long, or of another kind: matches nothing
  if (type != GNUTLS_SAN_IPADDRESS) {
    out.assign(buf, size);
    return true;
  }
  char ip[INET6_ADDRSTRLEN];
  known =
      (size == 4 || size == 16) && inet_ntop(size == 4 ? AF_INET : AF_INET6, buf, ip, sizeof ip);
  out = known ? ip : "";
  return true;
}
/// Returns why the server certificate of creds cannot be served, "" when
/// it can: a key usage that allows no digital signature leaves GnuTLS
/// only static RSA key exchange in TLS 1.2, and every client that offers
/// ECDHE or TLS 1.3 alone (Go's have offered nothing else since 1.22) is
/// cut off in its handshake. OpenSSL's servers refuse such a certificate
/// at start; this one does too, rather than serve it and fail in silence.
/// No key usage at all is any usage.
std::string keyusage(gnutls_certificate_credentials_t creds) {
  constexpr std::pair<unsigned, const char*> names[] = {
      {GNUTLS_KEY_DIGITAL_SIGNATURE, "digitalSignature"},
      {GNUTLS_KEY_NON_REPUDIATION, "nonRepudiation"},
      {GNUTLS_KEY_KEY_ENCIPHERMENT, "keyEncipherment"},
      {GNUTLS_KEY_DATA_ENCIPHERMENT, "dataEncipherment"},
      {GNUTLS_KEY_KEY_AGREEMENT, "keyAgreement"},
      {GNUTLS_KEY_KEY_CERT_SIGN, "keyCertSign"},
      {GNUTLS_KEY_CRL_SIGN, "cRLSign"},
      {GNUTLS_KEY_ENCIPHER_ONLY, "encipherOnly"},
      {GNUTLS_KEY_DECIPHER_ONLY, "decipherOnly"},
  };
  gnutls_datum_t der{};
  gnutls_x509_crt_t crt;
  if (gnutls_certificate_get_crt_raw(creds, 0, 0, &der) < 0 || gnutls_x509_crt_init(&crt) < 0)
    return "";  // no certificate to look at: the pair was refused already
  unsigned usage = 0, critical = 0;
  bool has = gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER) == 0 &&
             gnutls_x509_crt_get_key_usage(crt, &usage, &critical) >= 0;
  gnutls_x509_crt_deinit(crt);
  if (!has || (usage & GNUTLS_KEY_DIGITAL_SIGNATURE))
    return "";
  std::string list;
  for (auto [bit, name] : names)
    if (usage & bit)
      list += (list.empty() ? "" : ", ") + std::string(name);
  return "its key usage (" + (list.empty() ? std::string("none") : list) +
         ") lacks digitalSignature, which ECDHE and TLS 1.3 need; servers on OpenSSL refuse it "
         "too: issue it with digitalSignature";
}

/// Returns the labels of the PEM blocks of text, in their order, each
/// that has no END line after it as "" (a file cut short).
std::vector<std::string> pemlabels(std::string_view text) {
  constexpr std::string_view begin = "-----BEGIN ", end = "-----END ";
  std::vector<std::string> out;
  for (size_t at = text.find(begin); at != text.npos; at = text.find(begin, at + 1)) {
    size_t from = at + begin.size(), stop = text.find("-----", from);
    if (stop == text.npos || text.find(end, stop) == text.npos) {
      out.emplace_back();
      break;
    }
    out.emplace_back(text.substr(from, stop - from));
  }
  return out;
}

/// Returns what a PEM block labelled label holds, for messages.
std::string holds(const std::string& label) {
  if (label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE")
    return "a certificate";
  if (label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST")
    return "a certificate request (CSR)";
  if (label == "ENCRYPTED PRIVATE KEY")
    return "an encrypted private key";
  if (label.ends_with("PRIVATE KEY"))
    return "a private key";
  if (label.ends_with("PUBLIC KEY"))
    return "a public key";
  return "a PEM block \"" + label + "\"";
}

/// Returns why the PEM text of a server certificate (key false) or its
/// key (key true) is not one, "" when its blocks hold one; where names
/// it ("PATH: cert_file", or "cert" when inline).
std::string pemfault(const std::string& text, bool key, const std::string& where) {
  std::vector<std::string> labels = pemlabels(text);
  const char* want = key ? "a private key" : "a certificate";
  if (labels.empty())
    return where + ": no PEM block found; it must hold " + want + " in PEM";
  for (const std::string& l : labels) {
    if (l.empty())
      return where + ": its PEM block ends mid-way";
    if (holds(l) == want)
      return "";
  }
  std::string has = holds(labels.front());
  if (key && has == "an encrypted private key")
    return where + " holds an encrypted private key; the key must be given unencrypted";
  return where + " holds " + has + ", not " + want;
}

/// Returns where the server certificate (key false) or key (key true) of
/// t comes from, for messages: "PATH: cert_file", or "cert" when inline.
std::string wherefrom(const tlsconfig& t, bool key) {
  const std::string& file = key ? t.keyfile : t.certfile;
  const char* name = key ? "key_file" : "cert_file";
  return file.empty() ? (key ? "key" : "cert") : file + ": " + name;
}

/// Returns why t's certificate and key are no pair, told from their PEM
/// blocks alone, "" when each holds what it should: every fault, "; "
/// between them.
std::string pairfault(const tlsconfig& t) {
  std::string a = pemfault(t.cert, false, wherefrom(t, false));
  std::string b = pemfault(t.key, true, wherefrom(t, true));
  return a.empty() || b.empty() ? a + b : a + "; " + b;
}

/// Returns why GnuTLS refused t's certificate and key with error e.
std::string pairerror(const tlsconfig& t, int e) {
  std::string gnutls = " (GnuTLS: " + std::string(gnutls_strerror(e)) + ")";
  if (e == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
    return wherefrom(t, true) + ": the key does not match the certificate in " +
           (t.certfile.empty() ? "cert" : "cert_file " + t.certfile);
  gnutls_x509_crt_t crt;
  bool certgood = false;
  if (gnutls_x509_crt_init(&crt) == 0) {
    gnutls_datum_t in = datum(t.cert);
    certgood = gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) == 0;
    gnutls_x509_crt_deinit(crt);
  }
  return certgood ? wherefrom(t, true) + ": its private key cannot be decoded" + gnutls
                  : wherefrom(t, false) + ": its certificate cannot be decoded" + gnutls;
}

/// Returns the TLS versions, 10 to 13, that a ClientHello's body offers
/// as bits (1 << version); 0 when it cannot be read. Without the
/// supported_versions extension, its legacy version, which the client
/// may go below, and bit 0 set to say so.
unsigned offered(const unsigned char* p, size_t n) {
  auto version = [](unsigned v) { return v >= 0x0301 && v <= 0x0304 ? int(v - 0x0301 + 10) : 0; };
  auto u16 = [&](size_t at) { return unsigned(p[at]) << 8 | p[at + 1]; };
  if (n < 35)
    return 0;
  unsigned legacy = u16(0);
  size_t at = 34;
  at += 1 + p[at];  // the session id
  if (at + 2 > n)
    return 0;
  at += 2 + u16(at);  // the cipher suites
  if (at + 1 > n)
    return 0;
  at += 1 + p[at];  // the compression methods
  unsigned bits = 0;
  if (at + 2 <= n) {
    size_t end = std::min(n, at + 2 + u16(at));
    for (at += 2; at + 4 <= end;) {
      unsigned type = u16(at), size = u16(at + 2);
      at += 4;
      if (type == 43 && size >= 1 && at + size <= end) {  // supported_versions
        for (size_t i = at + 1; i + 2 <= at + 1 + p[at] && i + 2 <= at + size; i += 2)
          if (int v = version(u16(i)))
            bits |= 1u << v;
        return bits;  // none known here (0): GnuTLS tells
      }
      at += size;
    }
  }
  // Bit 0: the legacy version alone, which tells the highest, not the lowest.
  if (int v = version(legacy); v >= 10)
    bits |= 1u | 1u << v;
  return bits;
}

/// Returns "TLS12", or "TLS10 to TLS12", for the versions of bits.
std::string versions(unsigned bits) {
  int lo = 0, hi = 0;
  for (int v = 10; v <= 13; v++)
    if (bits & (1u << v))
      lo = lo ? lo : v, hi = v;
  if (!lo)
    return "none";
  if (bits & 1)
    return "up to TLS" + std::to_string(hi);
  return "TLS" + std::to_string(lo) + (lo == hi ? "" : " to TLS" + std::to_string(hi));
}

/// Returns the address of the peer on socket fd, without its port.
std::string peeraddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  char host[NI_MAXHOST] = "?";
  if (fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0,
                NI_NUMERICHOST);
  return host;
}

/// Says at debug that the client at address offered none of the versions
/// served, at most once a minute for each address.
void noteversion(versionnote& n, const std::string& address, unsigned bits, const tlsstate& s) {
  if (!text::saying(n.log, text::level::debug))
    return;
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> hold(n.lock);
    if (n.said.size() >= 4096)  // bounded: the oldest are forgotten first
      std::erase_if(n.said, [&](auto& x) { return now - x.second >= std::chrono::minutes(1); });
    if (n.said.size() >= 4096)
      n.said.clear();
    auto [at, fresh] = n.said.try_emplace(address, now);
    if (!fresh && now - at->second < std::chrono::minutes(1))
      return;
    at->second = now;
  }
  unsigned served = 0;
  for (int v = s.minversion; v <= s.maxversion; v++)
    served |= 1u << v;
  text::say(n.log, text::level::debug, "refused a client that offers no TLS version served",
            {{"address", address},
             {"offered", versions(bits)},
             {"served", versions(served)},
             {"alert", "protocol_version"}});
}

/// Looks at a ClientHello before GnuTLS reads it: a client that offers
/// none of the versions served gets the protocol_version alert, as Go's
/// servers send it, where GnuTLS would end the handshake in silence.
int hello(gnutls_session_t session,
          unsigned type,
          unsigned,
          unsigned incoming,
          const gnutls_datum_t* msg) {
  if (type != GNUTLS_HANDSHAKE_CLIENT_HELLO || !incoming || !msg || !msg->data)
    return 0;
  const tlsstate* s = statefor(session);
  unsigned bits = offered(msg->data, msg->size), served = 0;
  if (!s || bits == 0)
    return 0;
  for (int v = s->minversion; v <= s->maxversion; v++)
    served |= 1u << v;
  if ((bits & served) || ((bits & 1) && (bits >> 1) >= (served >> 1)))
    return 0;  // a version in common, or one below the legacy version's
  gnutls_alert_send(session, GNUTLS_AL_FATAL, GNUTLS_A_PROTOCOL_VERSION);
  if (s->note)
    try {
      noteversion(*s->note, peeraddress(gnutls_transport_get_int(session)), bits, *s);
    } catch (...) {
      // Out of memory: not said.
    }
  return GNUTLS_E_UNSUPPORTED_VERSION_PACKET;
}
}  // namespace

tlsstate::~tlsstate() {
  if (creds) {
    std::lock_guard<std::mutex> hold(lock);
    stateof.erase(creds);
  }
  if (creds)
    gnutls_certificate_free_credentials(creds);
  if (priorities)
    gnutls_priority_deinit(priorities);
}

bool sansallowed(const gnutls_datum_t& der, const std::vector<std::string>& allowed) {
  gnutls_x509_crt_t crt;
  if (gnutls_x509_crt_init(&crt) < 0)
    return false;
  bool found = false;
  if (gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER) == 0) {
    std::string san;
    bool known = false;
    for (unsigned i = 0; !found && santext(crt, i, san, known); i++)
      found = known && std::find(allowed.begin(), allowed.end(), san) != allowed.end();
  }
  gnutls_x509_crt_deinit(crt);
  return found;
}

std::shared_ptr<const tlsstate> tlsmake(const tlsconfig& t, std::string& why, versionnote* note) {
  auto s = std::make_shared<tlsstate>();
  s->auth = t.auth;
  s->minversion = t.minversion;
  s->maxversion = t.maxversion;
  s->note = note;
  gnutls_datum_t cert = datum(t.cert), key = datum(t.key), ca = datum(t.clientca);
  int e = gnutls_certificate_allocate_credentials(&s->creds);
  if (e < 0) {
    s->creds = nullptr;
    why = gnutls_strerror(e);
    return nullptr;
  }
  if (why = pairfault(t); !why.empty())
    return nullptr;
  // This checks too that the key is the certificate's.
  e = gnutls_certificate_set_x509_key_mem2(s->creds, &cert, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (e < 0) {
    why = pairerror(t, e);
    return nullptr;
  }
  if (why = keyusage(s->creds); !why.empty()) {
    why = wherefrom(t, false) + ": " + why;
    return nullptr;
  }
  if (!t.clientca.empty() &&
      (e = gnutls_certificate_set_x509_trust_mem(s->creds, &ca, GNUTLS_X509_FMT_PEM)) <= 0) {
    std::string where = t.clientcafile.empty() ? "client_ca" : t.clientcafile + ": client_ca_file";
    why = where +
          (e == 0 ? " holds no certificate; it must hold the client CAs' certificates in PEM"
                  : " cannot be read as certificates (GnuTLS: " + std::string(gnutls_strerror(e)) +
                        ")");
    return nullptr;
  }
  const char* at = nullptr;
  if ((e = gnutls_priority_init(&s->priorities, t.priorities.c_str(), &at)) < 0) {
    s->priorities = nullptr;
    why = "the priorities of tls_server_config: " + std::string(gnutls_strerror(e));
    return nullptr;
  }
  s->allowedsans = t.allowedsans;
  std::lock_guard<std::mutex> hold(lock);
  stateof[s->creds] = s.get();
  return s;
}

bool describecert(const std::string& pem, certinfo& c) {
  gnutls_x509_crt_t crt;
  if (gnutls_x509_crt_init(&crt) < 0)
    return false;
  gnutls_datum_t in = datum(pem), dn{};
  bool ok = gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) == 0;
  if (ok && gnutls_x509_crt_get_dn3(crt, &dn, 0) == 0) {
    c.subject.assign(reinterpret_cast<char*>(dn.data), dn.size);
    gnutls_free(dn.data);
  }
  unsigned char serial[64];
  size_t size = sizeof serial;
  c.serial.clear();
  if (ok && gnutls_x509_crt_get_serial(crt, serial, &size) == 0)
    // The DER integer's leading zero, there to keep it positive, is no digit.
    for (size_t i = size > 1 && serial[0] == 0 ? 1 : 0; i < size; i++) {
      c.serial += "0123456789ABCDEF"[serial[i] >> 4];
      c.serial += "0123456789ABCDEF"[serial[i] & 15];
    }
  c.expires = ok ? gnutls_x509_crt_get_expiration_time(crt) : 0;
  gnutls_x509_crt_deinit(crt);
  return ok;
}

bool tlsuse(gnutls_session_t session, const tlsstate& s) {
  clientauth a = s.auth;
  bool require = a == clientauth::requireany || a == clientauth::requireandverify;
  bool verify = a == clientauth::verifyifgiven || a == clientauth::requireandverify;
  if (gnutls_priority_set(session, s.priorities) < 0 ||
      gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, s.creds) < 0)
    return false;
  gnutls_certificate_server_set_request(session, a == clientauth::none ? GNUTLS_CERT_IGNORE
                                                 : require             ? GNUTLS_CERT_REQUIRE
                                                                       : GNUTLS_CERT_REQUEST);
  if (verify)
    gnutls_session_set_verify_function(session, verifypeer);
  gnutls_handshake_set_hook_function(session, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_PRE,
                                     hello);
  return true;
}

int tlsnone(gnutls_session_t,
            const gnutls_datum_t*,
            int,
            const gnutls_pk_algorithm_t*,
            int,
            gnutls_pcert_st**,
            unsigned int*,
            gnutls_privkey_t*) {
  return -1;
}

}  // namespace web
