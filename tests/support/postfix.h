// A real Postfix (Debian's postfix) for tests: a private instance from a
// config_directory of its own, listening on 127.0.0.1 only, which relays every
// message it accepts to another server on loopback (an aiosmtpd SmtpSink, whose
// folder then holds what Postfix delivered). Postfix must run as root. Without
// Postfix installed, the constructor throws, naming the package.
#pragma once

#include <map>
#include <string>

namespace e2e {

class PostfixRelay {
public:
    // relayPort: the loopback port everything goes on to. extraMainCf: more main.cf
    // lines ("name = value\n"), for example smtpd TLS or SASL settings; a later line
    // for the same name wins. The folder holds etc/, spool/, data/ and maillog.
    // etcFiles: more files for the configuration folder, by relative name, written
    // before Postfix starts (Debian's smtpd reads Cyrus SASL's from sasl/smtpd.conf).
    explicit PostfixRelay(int relayPort, const std::string& extraMainCf = "",
                          const std::map<std::string, std::string>& etcFiles = {});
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
