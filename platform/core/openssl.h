// OpenSSL for the socket's TLS, loaded at the first TLS connection, so that a plain
// send maps none of it (libssl and libcrypto cost every start time and memory).
// After this header the OpenSSL functions the socket uses call through the loaded
// table; use them only once Load has succeeded.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>

#define WENDLOW_OPENSSL_FUNCTIONS(X)                                                                     \
    X(ERR_clear_error) X(ERR_peek_last_error) X(ERR_reason_error_string) X(SSL_CTX_ctrl) X(SSL_CTX_free) \
    X(SSL_CTX_new) X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_set_options) X(SSL_CTX_set_verify)      \
    X(SSL_connect) X(SSL_ctrl) X(SSL_free) X(SSL_get0_param) X(SSL_get_error) X(SSL_get_verify_result)   \
    X(SSL_is_init_finished) X(SSL_new) X(SSL_pending) X(SSL_read) X(SSL_set1_host) X(SSL_set_fd)        \
    X(SSL_shutdown) X(SSL_write) X(TLS_client_method) X(X509_VERIFY_PARAM_set1_ip_asc)                  \
    X(X509_VERIFY_PARAM_set_hostflags) X(X509_verify_cert_error_string)

namespace platform::openssl {

struct Functions {
#define WENDLOW_OPENSSL_MEMBER(name) decltype(&::name) name;
    WENDLOW_OPENSSL_FUNCTIONS(WENDLOW_OPENSSL_MEMBER)
#undef WENDLOW_OPENSSL_MEMBER
};

// Loads libssl once; FALSE, with the reason, when it cannot be used.
bool Load(std::string& error);
// The loaded table (valid once Load has succeeded).
extern Functions g_ssl;

}  // namespace platform::openssl

#ifndef WENDLOW_OPENSSL_TABLE_ONLY
#define ERR_clear_error platform::openssl::g_ssl.ERR_clear_error
#define ERR_peek_last_error platform::openssl::g_ssl.ERR_peek_last_error
#define ERR_reason_error_string platform::openssl::g_ssl.ERR_reason_error_string
#define SSL_CTX_ctrl platform::openssl::g_ssl.SSL_CTX_ctrl
#define SSL_CTX_free platform::openssl::g_ssl.SSL_CTX_free
#define SSL_CTX_new platform::openssl::g_ssl.SSL_CTX_new
#define SSL_CTX_set_default_verify_paths platform::openssl::g_ssl.SSL_CTX_set_default_verify_paths
#define SSL_CTX_set_options platform::openssl::g_ssl.SSL_CTX_set_options
#define SSL_CTX_set_verify platform::openssl::g_ssl.SSL_CTX_set_verify
#define SSL_connect platform::openssl::g_ssl.SSL_connect
#define SSL_ctrl platform::openssl::g_ssl.SSL_ctrl
#define SSL_free platform::openssl::g_ssl.SSL_free
#define SSL_get0_param platform::openssl::g_ssl.SSL_get0_param
#define SSL_get_error platform::openssl::g_ssl.SSL_get_error
#define SSL_get_verify_result platform::openssl::g_ssl.SSL_get_verify_result
#define SSL_is_init_finished platform::openssl::g_ssl.SSL_is_init_finished
#define SSL_new platform::openssl::g_ssl.SSL_new
#define SSL_pending platform::openssl::g_ssl.SSL_pending
#define SSL_read platform::openssl::g_ssl.SSL_read
#define SSL_set1_host platform::openssl::g_ssl.SSL_set1_host
#define SSL_set_fd platform::openssl::g_ssl.SSL_set_fd
#define SSL_shutdown platform::openssl::g_ssl.SSL_shutdown
#define SSL_write platform::openssl::g_ssl.SSL_write
#define TLS_client_method platform::openssl::g_ssl.TLS_client_method
#define X509_VERIFY_PARAM_set1_ip_asc platform::openssl::g_ssl.X509_VERIFY_PARAM_set1_ip_asc
#define X509_VERIFY_PARAM_set_hostflags platform::openssl::g_ssl.X509_VERIFY_PARAM_set_hostflags
#define X509_verify_cert_error_string platform::openssl::g_ssl.X509_verify_cert_error_string
#endif
