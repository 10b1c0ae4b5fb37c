// The exporter's certificate: loaded at start, loaded again at the first
// handshake after its files change, so that a renewed certificate is
// served without a restart.
#pragma once

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <string>

#include "prometheus-whoson-exporter/webconfig.h"

/// Loads the certificate and key that t names and checks that they belong
/// together; false with why set when they cannot be used.
bool tlsstart(const tlsconfig& t, std::string& why);

/// Frees what tlsstart loaded.
void tlsstop();

/// libmicrohttpd's certificate callback: sets the session's client
/// certificate policy and gives it the current certificate and key.
int tlscert(gnutls_session_t session,
            const gnutls_datum_t* req_ca_dn,
            int nreqs,
            const gnutls_pk_algorithm_t* pk_algos,
            int pk_algos_length,
            gnutls_pcert_st** pcert,
            unsigned int* pcert_length,
            gnutls_privkey_t* pkey);
