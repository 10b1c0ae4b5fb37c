// The exporter's TLS state: made of a configuration off the handshake
// path, and given to each connection as it starts. A connection holds the
// state it started with until it ends, so that a renewed certificate, a
// new client CA or new versions apply from the next connection, and a
// retired state is freed once no connection uses it.
#pragma once

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <memory>
#include <string>
#include <vector>

#include "web/webconfig.h"

namespace web {

/// A configuration's credentials (the certificate chain and its key, the
/// client CAs), priorities and client certificate rules, as GnuTLS takes
/// them.
struct tlsstate;

/// Makes the state of t; null with why set when its certificate and key
/// do not make a pair, the certificate's key usage allows no digital
/// signature, or its client CAs cannot be read.
std::shared_ptr<const tlsstate> tlsmake(const tlsconfig& t, std::string& why);

/// Sets session up to use s: its priorities, credentials and client
/// certificate rules, checked in the handshake. False when GnuTLS refuses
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
