// Dovecot's submission service (Debian's dovecot-core and dovecot-submissiond) for
// tests: a private instance from a configuration of its own (its own base_dir,
// state and log in one folder), listening on 127.0.0.1 only, with STARTTLS through
// the test CA's server certificate and one login from a passwd-file, relaying every
// message it accepts to another server on loopback (an aiosmtpd SmtpSink). Its
// submission settings are Dovecot's defaults. Run as root, Dovecot drops to its own
// users, as installed; run as another user, everything runs as that user.
#pragma once

#include <string>
#include <sys/types.h>

namespace e2e {

class DovecotSubmission {
public:
    // certs: the folder of testenv::TestCertificates(). Throws, naming the package,
    // when Dovecot or its submission service is not installed.
    DovecotSubmission(int relayPort, const std::string& certs, const std::string& user, const std::string& password);
    ~DovecotSubmission();
    DovecotSubmission(const DovecotSubmission&) = delete;
    DovecotSubmission& operator=(const DovecotSubmission&) = delete;

    // The port it listens on; 0 when it did not start (Error() says why).
    int Port() const { return m_port; }
    std::string Error() const { return m_error; }
    std::string Log() const;

private:
    std::string m_folder;
    std::string m_error;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace e2e
