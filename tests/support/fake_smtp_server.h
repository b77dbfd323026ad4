// A scripted SMTP server on loopback, for fault injection: each step of the
// exchange can answer in pieces, refuse, close, or say nothing. It speaks HELO, or
// EHLO with a capability list, STARTTLS (with the test CA's server certificate),
// AUTH PLAIN and LOGIN scripts, and watches how the client paces its commands: a
// command sent before the reply to the one before is a fault unless PIPELINING was
// offered and the command may be pipelined, and a client offered PIPELINING must
// send MAIL, its RCPTs and DATA in one piece.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

class FakeSmtpServer {
public:
    struct Answer {
        // Sent one after the other; before each piece after the first the server waits
        // until the client has taken the earlier ones and is waiting again.
        std::vector<std::string> pieces;
        enum Then { Continue, Close, Silent, StopReading } then = Continue;
    };
    static Answer Reply(const std::string& text) { return {{text}, Answer::Continue}; }
    static Answer Pieces(std::vector<std::string> pieces) { return {std::move(pieces), Answer::Continue}; }
    static Answer CloseInstead() { return {{}, Answer::Close}; }
    // No answer; the server keeps the connection until the client goes.
    static Answer Silence() { return {{}, Answer::Silent}; }
    // The answer, then nothing more is read (with a small receive buffer, so the
    // client's sends soon stall); Release closes the connection.
    static Answer ThenStopReading(const std::string& text) { return {{text}, Answer::StopReading}; }
    // No answer to this command, and the exchange goes on with the next one.
    static Answer Unanswered() { return {{}, Answer::Continue}; }

    // Steps: "greeting", "HELO", "EHLO", "STARTTLS", "AUTH PLAIN", "AUTH LOGIN",
    // "MAIL", "RCPT", "DATA", "END" (the end of data), "RSET", "QUIT". A line that
    // answers a 334 belongs to the AUTH step that asked for it; "*" (the client's
    // cancel) is answered with 501.
    explicit FakeSmtpServer(bool ipv6 = false);
    ~FakeSmtpServer();
    // The answer to every occurrence of step.
    void Set(const std::string& step, Answer answer);
    // The n-th occurrence of step gets answers[n]; later ones the last of them.
    void SetEach(const std::string& step, std::vector<Answer> answers);
    // What EHLO announces, one keyword with its parameters a line: before TLS, and
    // inside TLS once STARTTLS has been answered with 220. Without a call, or when
    // "EHLO" is Set, EHLO gets the answer of its step.
    void SetCapabilities(std::vector<std::string> plain, std::vector<std::string> inTls);
    // Accepts one connection and plays the script in a thread of its own.
    void Start();
    int Port() const { return m_port; }
    bool Listening() const { return m_listen >= 0; }
    // Ends a StopReading answer's hold.
    void Release() { m_release = true; }

    // Waits for the exchange to end; then the command lines received (without CR LF)
    // and the message data (up to and including the end mark).
    void Join();
    const std::vector<std::string>& Commands() const { return m_commands; }
    const std::string& Data() const { return m_data; }
    // The exchange at a glance: each command's verb (AUTH with its mechanism, a line
    // that answers a 334 as it came), joined by ", ", or by "+" to the one before
    // when both came in one piece: "EHLO, STARTTLS, EHLO, MAIL+RCPT+DATA, QUIT".
    std::string Exchange() const;
    // How the client broke the pacing rules ("RCPT before the reply to MAIL", "MAIL,
    // RCPT, DATA in 2 pieces"); empty when it kept them.
    const std::vector<std::string>& Faults() const { return m_faults; }
    // Whether the TLS handshake after STARTTLS succeeded.
    bool TlsStarted() const { return m_bTlsStarted; }

    // The client's wait pump: counts the waits a blocking call began.
    static void Pump();
    static unsigned long PumpCount();

private:
    void Serve();
    bool Play(const std::string& step);
    bool Answered(const std::string& step, Answer& answer);
    bool ReadLine(std::string& line, unsigned& piece);
    bool ReadData();
    bool WaitFor(int fd, short events);
    // One read into the buffer, waiting for it when wait is true; false when
    // nothing came (at the end of the stream, m_bEof).
    bool ReadMore(bool wait);
    bool SendAll(const std::string& bytes);
    bool StartTls();
    void EraseFront(std::size_t n);
    // Before a reply: what the client has already sent beyond the command being answered.
    void CheckPacing(const std::string& step);
    void CloseGroup();

    int m_listen = -1;
    int m_port = 0;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_release{false};
    std::mutex m_mutex;
    struct Step {
        std::string name;
        std::vector<Answer> answers;
        std::size_t played = 0;
    };
    std::vector<Step> m_steps;
    std::vector<std::string> m_capsPlain;
    std::vector<std::string> m_capsTls;
    bool m_bCapabilities = false;
    bool m_bTls = false;         // EHLO is scripted: STARTTLS may come
    bool m_bPipelining = false;  // the last EHLO reply offered it

    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    bool m_bTlsStarted = false;
    bool m_bEof = false;

    std::string m_buffer;
    // The pieces m_buffer's bytes came in: how many bytes of each are left, and its number.
    std::deque<std::pair<std::size_t, unsigned>> m_chunks;
    unsigned m_nReads = 0;

    std::vector<std::string> m_commands;
    std::vector<std::string> m_verbs;
    std::vector<unsigned> m_pieces;
    std::vector<std::string> m_faults;
    std::vector<unsigned> m_group;  // the pieces of the open MAIL ... DATA group
    std::string m_data;
    std::string m_lastSent;  // the last answer, all its pieces
};
