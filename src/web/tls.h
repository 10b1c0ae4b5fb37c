// The exporter's TLS state: made of a configuration off the handshake
// path, and given to each connection as it starts. A connection holds the
// state it started with until it ends, so that a renewed certificate, a
// new client CA or new versions apply from the next connection, and a
// retired state is freed once no connection uses it.
#pragma once

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/log.h"
#include "web/webconfig.h"

namespace web {

/// A configuration's credentials (the certificate chain and its key, the
/// client CAs), priorities and client certificate rules, as GnuTLS takes
/// them.
struct tlsstate;

/// The clients refused because they offer none of the TLS versions
/// served: each address said at debug at most once a minute. main owns
/// it, and it outlives every state made with it.
struct versionnote {
  text::logger* log = nullptr;
  std::mutex lock;                                                    // guards said
  std::map<std::string, std::chrono::steady_clock::time_point> said;  // at most 4096
};

/// What a certificate says of itself, for the log.
struct certinfo {
  std::string subject;  // as RFC 4514 writes it: "CN=localhost,O=Example"
  std::string serial;   // in hex, as openssl x509 -serial writes it
  int64_t expires = 0;  // its notAfter, in seconds since the epoch
};

/// Makes the state of t; null with why set when its certificate and key
/// do not make a pair (what each file holds, as "PATH: key_file holds a
/// certificate, not a private key", every fault, "; " between them), the
/// certificate's key usage allows no digital signature, or its client CAs
/// cannot be read. A client offering none of its versions is told, when
/// note is given.
std::shared_ptr<const tlsstate> tlsmake(const tlsconfig& t,
                                        std::string& why,
                                        versionnote* note = nullptr);

/// Reads the first certificate of pem into c; false when there is none.
bool describecert(const std::string& pem, certinfo& c);

/// Sets session up to use s: its priorities, credentials and client
/// certificate rules, checked in the handshake, and the protocol_version
/// alert for a client that offers none of its versions. False when GnuTLS refuses
/// one; the session must then not be served. s must outlive session.
bool tlsuse(gnutls_session_t session, const tlsstate& s);

/// libmicrohttpd's certificate callback, for a session that tlsuse did
/// not set up: it refuses the handshake.
int tlsnone(gnutls_session_t session,
            const gnutls_datum_t* req_ca_dn,
            int nreqs,
            const gnutls_pk_algorithm_t* pk_algos,
            int pk_algos_length,
            gnutls_pcert_st** pcert,
            unsigned int* pcert_length,
            gnutls_privkey_t* pkey);

/// Returns whether one of the subject alternative names of the DER
/// certificate der (DNS names, e-mail addresses, IP addresses as Go writes
/// them, URIs) is in allowed.
bool sansallowed(const gnutls_datum_t& der, const std::vector<std::string>& allowed);

}  // namespace web
