/*
 * Plays a scripted SMTP exchange with one client and records how that client behaved. The
 * constructor loads default answers and binds a port, Start runs Serve in a thread, and Serve
 * loops: take a line, name its step, let Play check the pacing and send the answer. Received bytes
 * sit in m_buffer, while m_chunks remembers which read brought them, so pipelined commands can be
 * told from separate ones. Script before Start and read the records after Join, because neither is
 * locked. A pump counter shared by the whole process times answers sent in several pieces.
 */
#include "tests/support/fake_smtp_server.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/test_certs.h"

namespace {
// Global because Pump is static and names no server; only growth since a mark has a meaning.
std::mutex g_pumpMutex;
std::condition_variable g_pumpCv;
unsigned long g_pumps = 0;

unsigned long Pumps()
{
    std::lock_guard<std::mutex> l(g_pumpMutex);
    return g_pumps;
}

// Waits until the client has started a wait since mark: a wait pumps only once it
// has found nothing to read, so it has taken what was sent before.
void WaitForClientToWait(unsigned long mark)
{
    std::unique_lock<std::mutex> l(g_pumpMutex);
    // The result is ignored: if no wait is counted within 10 seconds, the next piece goes out
    // anyway.
    g_pumpCv.wait_for(l, std::chrono::seconds(10), [&] { return g_pumps > mark; });
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The first word of text, upper case: a command's verb.
std::string FirstWord(const std::string& text)
{
    // With no blank or line end, npos loses to 12 and the word is cut there. "mail from:<>" gives
    // "MAIL".
    return Upper(text.substr(0, std::min(text.find_first_of(" \r\n"), std::size_t{12})));
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void FakeSmtpServer::Pump()
{
    {
        std::lock_guard<std::mutex> l(g_pumpMutex);
        ++g_pumps;
    }
    g_pumpCv.notify_all();
}

unsigned long FakeSmtpServer::PumpCount() { return Pumps(); }

FakeSmtpServer::FakeSmtpServer(bool ipv6)
{
    const std::string ok = "235 2.7.0 Authentication successful\r\n";
    // AUTH LOGIN has three answers because the step is played three times: for the command, the
    // user name and the password.
    m_steps = {
        {"greeting", {Reply("220 fake.example ESMTP\r\n")}},
        {"HELO", {Reply("250 fake.example\r\n")}},
        {"EHLO", {Reply("250 fake.example\r\n")}},
        {"STARTTLS", {Reply("220 2.0.0 Ready to start TLS\r\n")}},
        {"AUTH PLAIN", {Reply(ok)}},
        {"AUTH LOGIN", {Reply("334 VXNlcm5hbWU6\r\n"), Reply("334 UGFzc3dvcmQ6\r\n"), Reply(ok)}},
        {"MAIL", {Reply("250 2.1.0 Ok\r\n")}},
        {"RCPT", {Reply("250 2.1.5 Ok\r\n")}},
        {"DATA", {Reply("354 End data with <CR><LF>.<CR><LF>\r\n")}},
        {"END", {Reply("250 2.0.0 Ok: queued\r\n")}},
        {"RSET", {Reply("250 2.0.0 Ok\r\n")}},
        {"QUIT", {Reply("221 2.0.0 Bye\r\n")}},
    };
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port is 0 and bind picks a free one, which getsockname reads back.
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        ::close(fd);
        return;
    }
    // Set only after all three calls worked, so Listening() is false after a failure. A client may
    // connect before Start: the connection queues until Serve accepts it.
    m_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    m_listen = fd;
}

FakeSmtpServer::~FakeSmtpServer()
{
    // WaitFor looks at m_stop every 20 ms, so Join returns soon. The socket and the context go
    // only after that, since the thread uses both.
    m_stop = true;
    Join();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

void FakeSmtpServer::Set(const std::string& step, Answer answer) { SetEach(step, {std::move(answer)}); }

void FakeSmtpServer::SetEach(const std::string& step, std::vector<Answer> answers)
{
    // The later of this and SetCapabilities wins. The scripted text may offer STARTTLS, so Start
    // has to load a certificate.
    if (step == "EHLO") {
        m_bCapabilities = false;
        m_bTls = true;
    }
    for (auto& s : m_steps)
        if (s.name == step)
            s.answers = std::move(answers);
}

void FakeSmtpServer::SetCapabilities(std::vector<std::string> plain, std::vector<std::string> inTls)
{
    m_capsPlain = std::move(plain);
    m_capsTls = std::move(inTls);
    m_bCapabilities = true;
    m_bTls = true;
}

void FakeSmtpServer::Start()
{
    // Made here, not in the server's thread: the certificates' first use sets the
    // process's environment.
    if (m_bTls) {
        const std::string& dir = testenv::TestCertificates();
        // Serve begins a handshake only when m_ctx exists, so EHLO must be scripted before Start.
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_ctx, (dir + "/server.pem").c_str());
        SSL_CTX_use_PrivateKey_file(m_ctx, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM);
    }
    m_thread = std::thread([this] { Serve(); });
}

void FakeSmtpServer::Join()
{
    // Not joinable before Start or after an earlier Join, so the destructor may call this again.
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeSmtpServer::Exchange() const
{
    std::string out;
    // m_pieces[i] is the read that brought the end of command i: EHLO, MAIL and RCPT from reads 1,
    // 2 and 2 give "EHLO, MAIL+RCPT".
    for (std::size_t i = 0; i < m_verbs.size(); ++i)
        out += (i == 0 ? "" : m_pieces[i] == m_pieces[i - 1] ? "+" : ", ") + m_verbs[i];
    return out;
}

// Ready for events, or false once the server is told to stop or waited long.
bool FakeSmtpServer::WaitFor(int fd, short events)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Short polls let m_stop be noticed during a long wait. A hang-up also counts as ready; the
    // next read or send then meets it.
    while (!m_stop && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

bool FakeSmtpServer::ReadMore(bool wait)
{
    char buf[65536];
    for (;;) {
        if (m_bEof || m_stop)
            return false;
        // A piece is what one call returned, under TLS at most one record, and not necessarily one
        // send of the client's.
        ssize_t n = m_ssl ? SSL_read(m_ssl, buf, sizeof buf) : ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_buffer.append(buf, static_cast<std::size_t>(n));
            m_chunks.emplace_back(static_cast<std::size_t>(n), ++m_nReads);
            return true;
        }
        bool wouldBlock = m_ssl ? SSL_get_error(m_ssl, static_cast<int>(n)) == SSL_ERROR_WANT_READ
                                : n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (!wouldBlock) {
            m_bEof = true;
            return false;
        }
        // With wait false the first empty read ends the call, which lets CheckPacing drain the
        // socket without blocking.
        if (!wait || !WaitFor(m_fd, POLLIN))
            return false;
    }
}

bool FakeSmtpServer::SendAll(const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // After a would-block, at has not moved, so SSL_write is repeated with the same pointer
        // and length, as OpenSSL expects of a retry.
        const char* p = bytes.data() + at;
        int left = static_cast<int>(bytes.size() - at);
        ssize_t n = m_ssl ? SSL_write(m_ssl, p, left) : ::send(m_fd, p, static_cast<std::size_t>(left), MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        bool wouldBlock = m_ssl ? SSL_get_error(m_ssl, static_cast<int>(n)) == SSL_ERROR_WANT_WRITE
                                : n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (!wouldBlock || !WaitFor(m_fd, POLLOUT))
            return false;
    }
    return true;
}

void FakeSmtpServer::EraseFront(std::size_t n)
{
    m_buffer.erase(0, n);
    // Keeps the chunk sizes adding up to m_buffer's length: chunks of 10 and 5 bytes with n = 12
    // leave one of 3.
    while (n > 0 && !m_chunks.empty()) {
        std::size_t take = std::min(n, m_chunks.front().first);
        m_chunks.front().first -= take;
        n -= take;
        if (m_chunks.front().first == 0)
            m_chunks.pop_front();
    }
}

bool FakeSmtpServer::ReadLine(std::string& line, unsigned& piece)
{
    for (;;) {
        std::size_t nl = m_buffer.find("\r\n");
        if (nl != std::string::npos) {
            // The read that brought the line's end.
            std::size_t end = nl + 2;
            // With chunks of 10 and 5 bytes and a line ending at byte 12, end drops to 2 and the
            // second read is the piece.
            for (const auto& chunk : m_chunks) {
                piece = chunk.second;
                if (end <= chunk.first)
                    break;
                end -= chunk.first;
            }
            line = m_buffer.substr(0, nl);
            EraseFront(nl + 2);
            return true;
        }
        if (!ReadMore(true))
            return false;
    }
}

bool FakeSmtpServer::ReadData()
{
    for (;;) {
        // The CR LF in front lets a message that is only the end mark match. Indexes in all are 2
        // ahead of m_buffer and the mark has 5 bytes, so the data ends at end + 3; for a lone
        // ".\r\n", end is 0 and 3 bytes are taken.
        std::string all = "\r\n" + m_buffer;
        std::size_t end = all.find("\r\n.\r\n");
        if (end != std::string::npos) {
            m_data = m_buffer.substr(0, end + 3);
            EraseFront(end + 3);
            return true;
        }
        if (!ReadMore(true))
            return false;
    }
}

bool FakeSmtpServer::StartTls()
{
    // Whatever came before the 220 was sent in clear, and is no part of the session.
    EraseFront(m_buffer.size());
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
    for (;;) {
        // The socket does not block, so the handshake is resumed after each wait, in the direction
        // OpenSSL asks for.
        int r = SSL_accept(m_ssl);
        if (r == 1)
            break;
        int e = SSL_get_error(m_ssl, r);
        if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) ||
            !WaitFor(m_fd, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN)) {
            SSL_free(m_ssl);
            m_ssl = nullptr;
            return false;
        }
    }
    m_bTlsStarted = true;
    // An offer made in clear does not carry over into TLS; the client has to send EHLO again
    // before it may pipeline.
    m_bPipelining = false;
    return true;
}

void FakeSmtpServer::CheckPacing(const std::string& step)
{
    // What has come by now was sent before the client could have this reply.
    while (ReadMore(false)) {
    }
    if (m_buffer.empty())
        return;
    // RFC 2920: with PIPELINING, only these may be followed at once by more.
    if (m_bPipelining && (step == "MAIL" || step == "RCPT" || step == "RSET"))
        return;
    m_faults.push_back(FirstWord(m_buffer) + " before the reply to " + (step == "greeting" ? "the greeting" : step));
}

void FakeSmtpServer::CloseGroup()
{
    if (m_group.empty())
        return;
    // The group holds indexes into m_pieces and m_verbs. MAIL from read 3 with RCPT and DATA from
    // read 4 gives "MAIL, RCPT, DATA in 2 pieces".
    std::set<unsigned> pieces;
    std::string verbs;
    for (unsigned i : m_group) {
        pieces.insert(m_pieces[i]);
        verbs += (verbs.empty() ? "" : ", ") + m_verbs[i];
    }
    if (m_bPipelining && pieces.size() > 1)
        m_faults.push_back(verbs + " in " + std::to_string(pieces.size()) + " pieces");
    m_group.clear();
}

// The answer that step plays now.
bool FakeSmtpServer::Answered(const std::string& step, Answer& answer)
{
    if (step == "EHLO" && m_bCapabilities) {
        const auto& caps = m_bTlsStarted ? m_capsTls : m_capsPlain;
        // A hyphen after the code means more lines follow, a space marks the last. PIPELINING
        // alone gives "250-fake.example", then "250 PIPELINING".
        std::string text = caps.empty() ? "250 fake.example\r\n" : "250-fake.example\r\n";
        for (std::size_t i = 0; i < caps.size(); ++i)
            text += (i + 1 == caps.size() ? "250 " : "250-") + caps[i] + "\r\n";
        answer = Reply(text);
        return true;
    }
    for (auto& s : m_steps)
        if (s.name == step && !s.answers.empty()) {
            // With two answers, the third occurrence has played = 2, and min keeps it at index 1.
            answer = s.answers[std::min(s.played, s.answers.size() - 1)];
            ++s.played;
            return true;
        }
    return false;
}

// Answers one step; false when the exchange ends here.
bool FakeSmtpServer::Play(const std::string& step)
{
    // Has to run before the first byte goes out; later, an early command would look like a proper
    // one.
    CheckPacing(step);
    // Stands when Answered finds no such step, or one without answers.
    Answer answer = Reply("500 5.5.2 Error: command not recognized\r\n");
    if (step == "*")
        answer = Reply("501 5.7.0 Authentication cancelled\r\n");
    else
        Answered(step, answer);
    std::string sent;
    unsigned long mark = 0;
    for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
        if (i > 0)
            WaitForClientToWait(mark);
        // Taken before the send, so a wait that begins right after this piece counts.
        mark = Pumps();
        if (!SendAll(answer.pieces[i]))
            return false;
        sent += answer.pieces[i];
    }
    m_lastSent = sent;
    // The newline in front lets the first line match like the others, and the CR behind keeps
    // longer keywords out.
    if (step == "EHLO")
        m_bPipelining = ("\n" + Upper(sent)).find("\n250-PIPELINING\r") != std::string::npos ||
                        ("\n" + Upper(sent)).find("\n250 PIPELINING\r") != std::string::npos;
    if (answer.then == Answer::StopReading) {
        int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        while (!m_release && !m_stop) {
            pollfd p{m_fd, 0, 0};
            ::poll(&p, 1, 20);
        }
        return false;
    }
    // What arrives is thrown away; 20 seconds without data end this too.
    if (answer.then == Answer::Silent) {
        // Until the client gives up and closes.
        while (ReadMore(true))
            EraseFront(m_buffer.size());
        return false;
    }
    return answer.then == Answer::Continue;
}

void FakeSmtpServer::Serve()
{
    // A client gone shows as EPIPE from TLS's writes too, not as a signal.
    sigset_t pipe;
    // The mask holds for this thread only.
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (m_listen < 0 || !WaitFor(m_listen, POLLIN))
        return;
    m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (m_fd < 0)
        return;
    // Keeps the kernel from holding back a small piece until the one before is acknowledged.
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool go = Play("greeting");
    std::string auth;  // the AUTH step whose 334 the next line answers
    while (go) {
        std::string line;
        unsigned piece = 0;
        if (!ReadLine(line, piece))
            break;
        m_commands.push_back(line);
        m_pieces.push_back(piece);
        std::string step = FirstWord(line);
        // After a 334 the line is login data: it is recorded as it came and plays the same AUTH
        // step again, which moves AUTH LOGIN on to its next answer.
        if (!auth.empty()) {
            m_verbs.push_back(line);
            step = line == "*" ? "*" : auth;
        } else if (step == "AUTH") {
            // A bare "AUTH" is shorter than 5, and substr would throw without min. The step is
            // then "AUTH ", which has no script and gets the 500.
            step += " " + FirstWord(line.substr(std::min(line.size(), std::size_t{5})));
            m_verbs.push_back(step);
        } else {
            m_verbs.push_back(step);
        }
        // MAIL closes the group before it and opens a new one, RCPT and DATA join only an open
        // one, and DATA is added before it closes it. This precedes Play, where an EHLO reply can
        // change m_bPipelining.
        if (step == "MAIL")
            CloseGroup();
        if (step == "MAIL" || ((step == "RCPT" || step == "DATA") && !m_group.empty()))
            m_group.push_back(static_cast<unsigned>(m_commands.size() - 1));
        if (step != "MAIL" && step != "RCPT")
            CloseGroup();
        go = Play(step);
        // Another 334 keeps the login going; after a 235 or a refusal the next line is a command
        // again.
        auth = go && StartsWith(step, "AUTH ") && StartsWith(m_lastSent, "334") ? step : "";
        if (go && step == "STARTTLS" && StartsWith(m_lastSent, "220") && m_ctx)
            go = StartTls();
        // Without a 354 no message is read, and the next line is taken as a command.
        if (go && step == "DATA" && StartsWith(m_lastSent, "354"))
            go = ReadData() && Play("END");
        if (step == "QUIT")
            break;
    }
    // An exchange that broke off after MAIL or RCPT still has its group open.
    CloseGroup();
    if (m_ssl) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    ::close(m_fd);
    m_fd = -1;
}
