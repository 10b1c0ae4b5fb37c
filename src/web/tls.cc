// The exporter's TLS state.
#include "web/tls.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace web {

struct tlsstate {
  gnutls_certificate_credentials_t creds = nullptr;
  gnutls_priority_t priorities = nullptr;
  clientauth auth = clientauth::none;
  std::vector<std::string> allowedsans;

  tlsstate() = default;
  tlsstate(const tlsstate&) = delete;
  tlsstate& operator=(const tlsstate&) = delete;
  ~tlsstate();
};

namespace {
// The allowed SANs of each state's credentials, for the handshake's check:
// GnuTLS gives it the session alone, and libmicrohttpd keeps the session's
// own pointer. Looked up, never read from a file, under this lock.
std::mutex lock;
std::map<const void*, const std::vector<std::string>*> sansof;

/// Returns the datum of text.
gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

/// Returns the SANs allowed for the credentials session uses; null for any.
const std::vector<std::string>* allowedfor(gnutls_session_t session) {
  void* creds = nullptr;
  if (gnutls_credentials_get(session, GNUTLS_CRD_CERTIFICATE, &creds) < 0)
    return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  auto s = sansof.find(creds);
  return s == sansof.end() ? nullptr : s->second;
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
  return "the certificate of tls_server_config: its key usage (" +
         (list.empty() ? std::string("none") : list) +
         ") lacks digitalSignature, which ECDHE and TLS 1.3 need; servers on OpenSSL refuse it "
         "too: issue it with digitalSignature";
}
}  // namespace

tlsstate::~tlsstate() {
  if (!allowedsans.empty()) {
    std::lock_guard<std::mutex> hold(lock);
    sansof.erase(creds);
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

std::shared_ptr<const tlsstate> tlsmake(const tlsconfig& t, std::string& why) {
  auto s = std::make_shared<tlsstate>();
  s->auth = t.auth;
  gnutls_datum_t cert = datum(t.cert), key = datum(t.key), ca = datum(t.clientca);
  int e = gnutls_certificate_allocate_credentials(&s->creds);
  if (e < 0) {
    s->creds = nullptr;
    why = gnutls_strerror(e);
    return nullptr;
  }
  // This checks too that the key is the certificate's.
  e = gnutls_certificate_set_x509_key_mem2(s->creds, &cert, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (e < 0) {
    why = "the certificate and key of tls_server_config: " + std::string(gnutls_strerror(e));
    return nullptr;
  }
  if (why = keyusage(s->creds); !why.empty())
    return nullptr;
  if (!t.clientca.empty() &&
      (e = gnutls_certificate_set_x509_trust_mem(s->creds, &ca, GNUTLS_X509_FMT_PEM)) <= 0) {
    why = "the client CAs of tls_server_config: " +
          std::string(e == 0 ? "no certificate" : gnutls_strerror(e));
    return nullptr;
  }
  const char* at = nullptr;
  if ((e = gnutls_priority_init(&s->priorities, t.priorities.c_str(), &at)) < 0) {
    s->priorities = nullptr;
    why = "the priorities of tls_server_config: " + std::string(gnutls_strerror(e));
    return nullptr;
  }
  if (!t.allowedsans.empty()) {
    s->allowedsans = t.allowedsans;
    std::lock_guard<std::mutex> hold(lock);
    sansof[s->creds] = &s->allowedsans;
  }
  return s;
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
