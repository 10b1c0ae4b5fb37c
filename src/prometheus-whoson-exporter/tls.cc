// The exporter's certificate.
#include "prometheus-whoson-exporter/tls.h"

#include <gnutls/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>

#include "text/util.h"

namespace {
/// A certificate chain and its key, as GnuTLS serves them.
struct keypair {
  gnutls_pcert_st certs[16];
  unsigned ncerts = 0;
  gnutls_privkey_t key = nullptr;
  time_t retired = 0;  // when a newer pair took its place

  ~keypair() {
    for (unsigned i = 0; i < ncerts; i++)
      gnutls_pcert_deinit(&certs[i]);
    if (key)
      gnutls_privkey_deinit(key);
  }
};

/// What identifies a file's version: a new one differs in one of these.
struct stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  bool operator==(const stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

tlsconfig conf;
std::mutex lock;  // guards what follows: handshakes run on several threads
std::unique_ptr<keypair> current;
stamp certstamp, keystamp;
// Pairs replaced while a handshake may still hold them; each is freed a
// minute after, when any handshake that took it has long ended.
std::deque<std::unique_ptr<keypair>> retired;

/// Returns the stamp of path, or an empty one when it cannot be read.
stamp stampof(const std::string& path) {
  struct stat st;
  stamp s;
  if (!path.empty() && stat(path.c_str(), &st) == 0)
    s = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return s;
}

/// Returns the pair made of PEM texts cert and key, or null with why set.
std::unique_ptr<keypair> makepair(const std::string& cert,
                                  const std::string& key,
                                  std::string& why) {
  gnutls_datum_t c{reinterpret_cast<unsigned char*>(const_cast<char*>(cert.data())),
                   static_cast<unsigned>(cert.size())};
  gnutls_datum_t k{reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())),
                   static_cast<unsigned>(key.size())};
  // A credential of its own first: it checks that the key is the
  // certificate's.
  gnutls_certificate_credentials_t check;
  gnutls_certificate_allocate_credentials(&check);
  int e = gnutls_certificate_set_x509_key_mem2(check, &c, &k, GNUTLS_X509_FMT_PEM, nullptr, 0);
  gnutls_certificate_free_credentials(check);
  if (e < 0) {
    why = gnutls_strerror(e);
    return nullptr;
  }
  auto p = std::make_unique<keypair>();
  p->ncerts = sizeof p->certs / sizeof p->certs[0];
  e = gnutls_pcert_list_import_x509_raw(p->certs, &p->ncerts, &c, GNUTLS_X509_FMT_PEM, 0);
  if (e < 0) {
    p->ncerts = 0;
    why = gnutls_strerror(e);
    return nullptr;
  }
  gnutls_privkey_init(&p->key);
  e = gnutls_privkey_import_x509_raw(p->key, &k, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (e < 0) {
    why = gnutls_strerror(e);
    return nullptr;
  }
  return p;
}

/// Loads the pair again when its files changed; keeps the old one when
/// the new files do not make a pair (a renewal half written, say).
void reloadifchanged() {
  if (conf.certfile.empty())
    return;
  stamp c = stampof(conf.certfile), k = stampof(conf.keyfile);
  if (c == certstamp && k == keystamp)
    return;
  std::string cert, key, why;
  std::unique_ptr<keypair> p;
  if (readfile(conf.certfile.c_str(), cert) == 0 && readfile(conf.keyfile.c_str(), key) == 0)
    p = makepair(cert, key, why);
  if (!p)
    return;  // tried again at the next handshake
  certstamp = c, keystamp = k;
  time_t now = std::time(nullptr);
  current->retired = now;
  retired.push_back(std::move(current));
  current = std::move(p);
  while (!retired.empty() && now - retired.front()->retired > 60)
    retired.pop_front();
  std::fprintf(stderr, "prometheus-whoson-exporter: serving the renewed certificate %s\n",
               conf.certfile.c_str());
}
/// Verifies the client's certificate in the handshake against the client
/// CAs; a client that sent none passes, for the policy to decide.
int verifypeer(gnutls_session_t session) {
  unsigned n = 0;
  if (!gnutls_certificate_get_peers(session, &n) || n == 0)
    return 0;
  unsigned status = 0;
  return gnutls_certificate_verify_peers2(session, &status) == 0 && status == 0 ? 0 : -1;
}
}  // namespace

bool tlsstart(const tlsconfig& t, std::string& why) {
  conf = t;
  certstamp = stampof(t.certfile), keystamp = stampof(t.keyfile);
  current = makepair(t.cert, t.key, why);
  if (!current)
    why = "the certificate and key of tls_server_config: " + why;
  return current != nullptr;
}

void tlsstop() {
  std::lock_guard<std::mutex> hold(lock);
  current.reset();
  retired.clear();
}

int tlscert(gnutls_session_t session,
            const gnutls_datum_t*,
            int,
            const gnutls_pk_algorithm_t*,
            int,
            gnutls_pcert_st** pcert,
            unsigned int* pcert_length,
            gnutls_privkey_t* pkey) {
  // The policy goes with the session, before the server's reply asks the
  // client for its certificate; a verified one is checked in the
  // handshake, against the client CAs.
  clientauth a = conf.auth;
  bool require = a == clientauth::requireany || a == clientauth::requireandverify;
  bool verify = a == clientauth::verifyifgiven || a == clientauth::requireandverify;
  gnutls_certificate_server_set_request(session, a == clientauth::none ? GNUTLS_CERT_IGNORE
                                                 : require             ? GNUTLS_CERT_REQUIRE
                                                                       : GNUTLS_CERT_REQUEST);
  if (verify)
    gnutls_session_set_verify_function(session, verifypeer);
  std::lock_guard<std::mutex> hold(lock);
  reloadifchanged();
  if (!current)
    return -1;
  *pcert = current->certs;
  *pcert_length = current->ncerts;
  *pkey = current->key;
  return 0;
}
