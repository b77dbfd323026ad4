// TLS inside the socket class, against an OpenSSL server on loopback with
// certificates made for the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/socket.h"
#include "platform/wait.h"
#include "tests/support/test_certs.h"

namespace {

// Accepts one connection and then, per its mode: a TLS handshake with the given
// certificate, after which it reads until "\n" and answers with the byte count; or
// it says nothing; or it closes at once.
class TlsServer {
public:
    enum Mode { Handshake, Silent, CloseAtOnce };
    // A maxVersion of 0 leaves OpenSSL's own limits in place; another value, such as
    // TLS1_1_VERSION, becomes the highest protocol the server will speak.
    TlsServer(const std::string& certName, Mode mode, int maxVersion = 0) : m_mode(mode)
    {
        const std::string& dir = testenv::TestCertificates();
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_ctx, (dir + "/" + certName + ".pem").c_str());
        SSL_CTX_use_PrivateKey_file(m_ctx, (dir + "/" + certName + ".key").c_str(), SSL_FILETYPE_PEM);
        if (maxVersion) {
            // Current OpenSSL allows TLS 1.1 only at security level 0, so both the level and the
            // lowest version must come down before a server capped there can offer it at all.
            SSL_CTX_set_security_level(m_ctx, 0);
            SSL_CTX_set_min_proto_version(m_ctx, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(m_ctx, maxVersion);
        }
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(m_listen, 2);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        // The address was bound with port 0, so the kernel picked a free port and getsockname has
        // just filled it in.
        m_port = ntohs(a.sin_port);
        // Started last, because Serve uses the context and the listening socket at once. The
        // members declared after m_thread are already initialised when the constructor's body
        // runs.
        m_thread = std::thread([this] { Serve(); });
    }
    ~TlsServer()
    {
        // The flag must be set before the join: a thread still waiting in Readable sees it within
        // about 20 ms, and would otherwise wait on. The socket and the context are released only
        // after the thread that uses them has ended.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    UINT Port() const { return static_cast<UINT>(m_port); }
    // The name the client asked for (SNI), once the handshake is over.
    std::string ServerName() const { return m_sni; }

private:
    // Polls in steps of 20 ms so that m_stop is noticed between them. A hang-up also counts as
    // readable, and the caller's next read then reports the end.
    bool Readable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void Serve()
    {
        if (!Readable(m_listen))
            return;
        int fd = ::accept(m_listen, nullptr, nullptr);
        // Takes in the client's first handshake message and drops it, so the client is left
        // waiting for a reply until it closes or the server is stopped.
        if (m_mode == Silent)
            while (Readable(fd) && ::recv(fd, m_buf, sizeof m_buf, 0) > 0) {
            }
        if (m_mode == Handshake) {
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                // The pointer is null when the client sent no server name, and that is kept as an
                // empty string. It is stored before the answer goes out, and the test asks for it
                // only after the answer has come.
                const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
                m_sni = sni ? sni : "";
                long total = 0;
                for (int n; (n = SSL_read(ssl, m_buf, sizeof m_buf)) > 0;) {
                    total += n;
                    // Only the last byte of each chunk is looked at, so the client must send
                    // nothing after its newline. The newline is counted too: 3 MiB ending in one
                    // gives "3145728\n".
                    if (m_buf[n - 1] == '\n')
                        break;
                }
                std::string answer = std::to_string(total) + "\n";
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                // Sends close_notify, which lets the client tell a finished stream from a
                // connection that was cut.
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        }
        ::close(fd);
    }

    Mode m_mode;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_sni;
    // As large as the plaintext of the biggest TLS record, so one SSL_read can take a whole
    // record.
    char m_buf[16384];
};

int g_pumps = 0;
void CountingPump() { ++g_pumps; }

// A plain TCP connection, ready for StartTls. The timeouts are set before Connect so that the
// first of them covers it, and the checks are EXPECT because gtest's ASSERT macros cannot be used
// in a constructor.
struct Connected {
    CSocket socket;
    explicit Connected(UINT port, int timeoutMs = 10000)
    {
        EXPECT_TRUE(socket.Create());
        socket.SetConnectTimeout(timeoutMs);
        socket.SetReceiveTimeout(timeoutMs);
        socket.SetSendTimeout(timeoutMs);
        EXPECT_TRUE(socket.Connect("127.0.0.1", port));
    }
};

TEST(TlsSocket, TrustedCertificateForTheNameCarriesDataBothWays)
{
    struct Case {
        const char* host;
        const char* sni;  // what the server hears: names only, never an address
    };
    const Case cases[] = {{"localhost", "localhost"}, {"127.0.0.1", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // A new server for each case, since one accepts a single connection.
        TlsServer server("server", TlsServer::Handshake);
        Connected conn(server.Port());
        ASSERT_TRUE(conn.socket.StartTls(c.host)) << conn.socket.GetTlsErrorText();
        EXPECT_TRUE(conn.socket.IsTls());
        // More than TLS records and socket buffers hold, so writes come back partial.
        std::string data(3 * 1024 * 1024, 'x');
        // The newline tells the server that the message is complete; without it the server would
        // go on reading and the Receive below would get no answer.
        data.back() = '\n';
        // Send has to return the whole 3145728, so it must carry on after partial writes by
        // itself.
        ASSERT_EQ(conn.socket.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
        char buf[64] = {};
        int n = conn.socket.Receive(buf, sizeof buf - 1);
        // Stops here on an error, because a negative n cast to size_t below would become a huge
        // length.
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), std::to_string(data.size()) + "\n");
        EXPECT_EQ(conn.socket.Receive(buf, sizeof buf), 0);  // close_notify: an orderly end
        EXPECT_EQ(server.ServerName(), c.sni);
    }
}

TEST(TlsSocket, RefusedHandshakesSayWhy)
{
    struct Case {
        const char* name;
        const char* cert;
        const char* host;
        int maxVersion;
        int error;
        const char* reason;
    };
    // Certificate failures must give SOCKET_ETLSCERT, and a protocol mismatch the general
    // SOCKET_ETLS. An empty reason means that some text is required but its wording is left open.
    const Case cases[] = {
        {"certificate for another name", "other", "localhost", 0, SOCKET_ETLSCERT, "hostname mismatch"},
        {"address not in the certificate", "other", "127.0.0.1", 0, SOCKET_ETLSCERT, "IP address mismatch"},
        {"unknown authority", "rogue", "localhost", 0, SOCKET_ETLSCERT, "unable to get local issuer certificate"},
        {"TLS 1.1 at most", "server", "localhost", TLS1_1_VERSION, SOCKET_ETLS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(c.cert, TlsServer::Handshake, c.maxVersion);
        Connected conn(server.Port());
        EXPECT_FALSE(conn.socket.StartTls(c.host));
        EXPECT_EQ(conn.socket.GetLastError(), c.error);
        EXPECT_FALSE(conn.socket.IsTls());
        EXPECT_FALSE(conn.socket.GetTlsErrorText().empty());
        if (*c.reason) {
            // Compared without regard to case, since OpenSSL releases differ in how they
            // capitalise these messages.
            EXPECT_NE(strcasestr(conn.socket.GetTlsErrorText().c_str(), c.reason), nullptr)
                << conn.socket.GetTlsErrorText();
        }
    }
}

TEST(TlsSocket, HandshakeWaitIsBoundedAndRepaintsOnly)
{
    TlsServer server("server", TlsServer::Silent);
    Connected conn(server.Port(), 300);
    g_pumps = 0;
    platform::WaitPump previous = platform::CurrentWaitPump();
    // The pump is set for one call only and put back before the checks, so later tests find the
    // one that was there.
    platform::SetWaitPump(&CountingPump);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn.socket.StartTls("localhost"));
    auto took = std::chrono::steady_clock::now() - start;
    platform::SetWaitPump(previous);
    EXPECT_EQ(conn.socket.GetLastError(), WSAETIMEDOUT);
    // The lower bound shows that the 300 ms timeout was really waited out; the upper one is loose,
    // to allow for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_GE(g_pumps, 1);  // the pump ran while the handshake waited
}

// The server closes without reading. The client may see a plain end or a reset, depending on
// whether its first message had arrived, and WSAECONNRESET is expected for both.
TEST(TlsSocket, ServerClosingInTheHandshakeIsAClosedConnection)
{
    TlsServer server("server", TlsServer::CloseAtOnce);
    Connected conn(server.Port());
    EXPECT_FALSE(conn.socket.StartTls("localhost"));
    EXPECT_EQ(conn.socket.GetLastError(), WSAECONNRESET);
}

}  // namespace
