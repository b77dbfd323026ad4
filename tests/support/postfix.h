// A real Postfix (Debian's postfix) for tests: a private instance from a
// config_directory of its own, listening on 127.0.0.1 only, which relays every
// message it accepts to another server on loopback (an aiosmtpd SmtpSink, whose
// folder then holds what Postfix delivered). Postfix must run as root.
#pragma once

#include <string>

namespace e2e {

class PostfixRelay {
public:
    // relayPort: the loopback port everything goes on to. extraMainCf: more main.cf
    // lines ("name = value\n"), for example smtpd TLS or SASL settings; a later line
    // for the same name wins. The folder holds etc/, spool/, data/ and maillog.
    explicit PostfixRelay(int relayPort, const std::string& extraMainCf = "");
    ~PostfixRelay();
    PostfixRelay(const PostfixRelay&) = delete;
    PostfixRelay& operator=(const PostfixRelay&) = delete;

    // The port its smtpd listens on; 0 when it did not start (Error() says why).
    int Port() const { return m_port; }
    std::string Error() const { return m_error; }
    std::string Folder() const { return m_folder; }
    std::string Log() const;

private:
    bool Postfix(const char* command);

    std::string m_folder;
    std::string m_error;
    int m_port = 0;
};

}  // namespace e2e
