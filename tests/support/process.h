// Running the real program and a real SMTP server as child processes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct Result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs wendlow with the test's HOME and profile and no display (console mode).
// stdinFd: the child's standard input (-1: /dev/null); display: a DISPLAY to set.
Result RunWendlow(const std::vector<std::string>& args, int stdinFd = -1, const std::string& display = "");

// Runs wendlow in console mode on a terminal of its own (a pseudo-terminal), where
// typed has been typed in advance. err says so when no terminal can be had.
Result RunWendlowOnTerminal(const std::vector<std::string>& args, const std::string& typed);

// Runs any program the same way; env entries ("NAME=value") are added or replace the
// test's own.
Result RunProgram(const std::vector<std::string>& argv, int stdinFd = -1, const std::vector<std::string>& env = {});

// Runs wendlow-sendmail with input as its standard input.
Result RunSendmail(const std::vector<std::string>& args, const std::string& input);

// Reads a delivered message with Python's email package (tests/support/judge_mail.py)
// and compares name, address, subject and text with the bytes that were typed;
// charset is the text's expected one ("" for a message without MIME lines). Status 0
// when all match; out lists every difference.
Result JudgeMail(const std::string& message, const std::string& name, const std::string& address,
                 const std::string& subject, const std::string& body, const std::string& charset);

// The file names of every library the dynamic loader mapped (at start and later), from
// the record a program run with LD_DEBUG=libs LD_DEBUG_OUTPUT=logDir/log left there.
std::vector<std::string> LibrariesLoaded(const std::string& logDir);
// A library only windows need: Qt's GUI parts, X, Wayland, fonts, our windowed module.
bool IsGuiLibrary(const std::string& fileName);
// Any of Qt's libraries.
bool IsQtLibrary(const std::string& fileName);

// aiosmtpd on loopback, saving each message into a folder of its own.
class SmtpSink {
public:
    // Arguments for smtp_sink.py: options ("--tls=starttls") and refusals. Throws
    // when the sink cannot start (aiosmtpd not installed names its package).
    explicit SmtpSink(const std::vector<std::string>& arguments = {});
    ~SmtpSink();
    int Port() const { return m_port; }
    // The messages received so far, as raw bytes, oldest first.
    std::vector<std::string> Messages() const;
    // The envelope of message n (from 1): {"helo": ..., "from": ..., "to": [...]}.
    std::string Envelope(int n) const;
    // With "--record": the bytes the client sent on connection n (from 1), as
    // they crossed the wire; waits until the connection has ended.
    std::string Wire(int n) const;
    // Whether connection n ever began.
    bool Connected(int n) const;

private:
    std::string m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace e2e
