// Certificates for TLS tests, made on the fly (tests/support/make_test_certs.sh).
#pragma once

#include <string>

namespace testenv {

// The folder with ca.pem, server.*, other.*, rogue.*; made once per test program.
// Also points SSL_CERT_FILE at ca.pem, so that this process trusts the test CA only.
const std::string& TestCertificates();

}  // namespace testenv
