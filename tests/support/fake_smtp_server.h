// A scripted SMTP server on loopback, for fault injection: each step of the
// exchange can answer in pieces, refuse, close, or say nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // Steps: "greeting", "HELO", "MAIL", "RCPT", "DATA", "END" (the end of data), "QUIT".
    explicit FakeSmtpServer(bool ipv6 = false);
    ~FakeSmtpServer();
    void Set(const std::string& step, Answer answer);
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

    // The client's wait pump: counts the waits a blocking call began.
    static void Pump();
    static unsigned long PumpCount();

private:
    void Serve();
    bool Play(int fd, const std::string& step);
    bool ReadLine(int fd, std::string& line);
    bool ReadData(int fd);
    bool WaitReadable(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_release{false};
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Answer>> m_answers;
    std::string m_buffer;
    std::vector<std::string> m_commands;
    std::string m_data;
};
