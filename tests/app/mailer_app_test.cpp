// The real program, started with arguments and no display, sending through aiosmtpd.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "mail/smtp_message.h"
#include "tests/support/process.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_env.h"

namespace {

using e2e::RunWendlow;
using e2e::RunWendlowOnTerminal;
using e2e::SmtpSink;

const char* const USAGE_START =
    "Usage: wendlow [--queue] [--cc ADDR]... [--bcc ADDR]... [--attach FILE]... NAME ADDRESS [BODY-FILE [SUBJECT]]\n";

// The profile as a user would write it by hand (see the README).
void WriteProfile(const std::string& options)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", "[Options]\n" + options);
}

std::string ProfileFor(const SmtpSink& sink, const std::string& more = "")
{
    return "POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org\n" + more;
}

std::string Fixture(const std::string& name, const std::string& bytes)
{
    std::string path = testenv::TempDir() + "/" + name;
    testenv::WriteFile(path, bytes);
    return path;
}

// Splits a delivered message at its header's empty line; checks the header's form.
std::string BodyOf(const std::string& message, const std::string& to, const std::string& subject)
{
    std::size_t end = message.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    std::string header = message.substr(0, end + 2);
    const std::regex form("Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
                          "Message-ID: <[0-9a-f]{32}@example\\.org>\r\n"
                          "From: me@example.org\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nX-Mailer: <Wendlow>\r\n");
    EXPECT_TRUE(std::regex_match(header, form)) << header;
    return message.substr(end + 4);
}

// A FIFO a thread fills with text, once, and then closes: a body that can be read
// only once. A reader that stops early leaves the rest unwritten.
class FifoBody {
public:
    FifoBody(const std::string& name, std::string text) : m_path(testenv::TempDir() + "/" + name), m_text(std::move(text))
    {
        EXPECT_EQ(mkfifo(m_path.c_str(), 0600), 0);
        m_writer = std::thread([this] {
            // A reader gone early shows as EPIPE here, not as a signal to the test.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            int fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
            for (std::size_t at = 0; fd >= 0 && at < m_text.size();) {
                ssize_t n = write(fd, m_text.data() + at, m_text.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    ~FifoBody() { m_writer.join(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_text;
    std::thread m_writer;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
};

TEST_F(CommandLine, SendsTheWholeBodyFileWithCrLfAndDotTransparency)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(ProfileFor(sink, "Add%20Text=2\nText=Regards, Ann\n"));
    // Linux line ends, lines that begin with dots, and far more than 10000 bytes.
    std::string filler;
    for (int i = 0; i < 400; ++i)
        filler += "line " + std::to_string(i) + " of the report, long enough to add up\n";
    std::string text = "Hello Ann,\n.hidden\n.\n..two\n" + filler + "End.\n";
    std::string file = Fixture("body.txt", text);

    auto r = RunWendlow({"Ann Example", "ann@example.org", file, "Weekly report"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    std::string crlf = std::regex_replace(text, std::regex("\n"), "\r\n");
    // The appended text follows two line ends; the data ends with one empty line more.
    EXPECT_EQ(BodyOf(messages[0], "Ann Example<ann@example.org>", "Weekly report"),
              crlf + "\r\n\r\nRegards, Ann\r\n\r\n");
    EXPECT_NE(sink.Envelope(1).find("\"from\": \"me@example.org\", \"to\": [\"ann@example.org\"]"), std::string::npos);
    EXPECT_EQ(testenv::ReadFile(file), text);
}

TEST_F(CommandLine, MissingOrEmptyBodyArgumentsSendAnEmptyBody)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* subject;
    };
    const Case cases[] = {
        {"name and address only", {"Ann", "ann@example.org"}, ""},
        {"empty body file argument", {"", "ann@example.org", "", "Hi"}, "Hi"},
        {"fifth argument changes nothing", {"Ann", "ann@example.org", "", "Hi", "C"}, "Hi"},
    };
    SmtpSink sink;
    WriteProfile(ProfileFor(sink));  // "Add Text" missing: 1, nothing appended
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RunWendlow(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        auto messages = sink.Messages();
        ASSERT_EQ(messages.size(), ++n);
        std::string to = c.args[0] + "<ann@example.org>";
        EXPECT_EQ(BodyOf(messages.back(), to, c.subject), "\r\n\r\n");
    }
}

TEST_F(CommandLine, BodyFilesThatCannotBeSentStopBeforeAnyConnection)
{
    SmtpSink sink;
    WriteProfile(ProfileFor(sink));
    const std::string missing = testenv::TempDir() + "/no-such-body.txt";
    const std::string folder = testenv::TempDir() + "/a-folder";
    std::filesystem::create_directories(folder);
    const std::string locked = Fixture("locked.txt", "secret\n");
    chmod(locked.c_str(), 0);
    const std::string binary = Fixture("binary.txt", std::string("text\0more", 9));
    // Claims 100 GB; reads as "Hello" and then NULs, as does /dev/zero for ever.
    const std::string sparse = Fixture("sparse.txt", "Hello\n");
    ASSERT_EQ(truncate(sparse.c_str(), 100LL << 30), 0);
    // The NUL only in the file's third piece of a read.
    const std::string late = Fixture("late-nul.txt", std::string(2500000, 'a') + std::string("\0", 1) + "\n");
    // Past the first window of a mapped scan, and one byte before the end of the file.
    const std::string later = Fixture("later-nul.txt", std::string(9 << 20, 'a') + std::string("\0", 1) + "\n");
    struct Case {
        std::string file;
        int status;
        std::string message;
    };
    std::vector<Case> cases = {
        {missing, 66, "Cannot read the message file \"" + missing + "\": No such file or directory.\n"},
        {folder, 66, "Cannot read the message file \"" + folder + "\": Is a directory.\n"},
        {binary, 65, "The message file \"" + binary + "\" holds a NUL byte; only plain text can be sent.\n"},
        {sparse, 65, "The message file \"" + sparse + "\" holds a NUL byte; only plain text can be sent.\n"},
        {"/dev/zero", 65, "The message file \"/dev/zero\" holds a NUL byte; only plain text can be sent.\n"},
        {late, 65, "The message file \"" + late + "\" holds a NUL byte; only plain text can be sent.\n"},
        {later, 65, "The message file \"" + later + "\" holds a NUL byte; only plain text can be sent.\n"},
    };
    // A pipe's body past what memory keeps needs a scratch file, and the table runs
    // without a folder for it (only a body that can be read once needs one).
    FifoBody fifo("spool.fifo", std::string(3 << 20, 'a') + "\n");
    cases.push_back({fifo.Path(), 75,
                     "Cannot keep the message file \"" + fifo.Path() + "\" until it is sent: No such file or directory.\n"});
    if (geteuid() != 0)  // root reads it all the same
        cases.push_back({locked, 66, "Cannot read the message file \"" + locked + "\": Permission denied.\n"});
    setenv("TMPDIR", (testenv::TempDir() + "/no-such-folder").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = RunWendlow({"Ann", "ann@example.org", c.file, "Hi"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
    }
    unsetenv("TMPDIR");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(CommandLine, ABodyOfSeveralPiecesArrivesWhole)
{
    // The file is read in pieces: a CR LF cut by the first boundary, a line that
    // begins with a dot right after the second. A pipe gives other pieces still.
    SmtpSink sink;
    WriteProfile(ProfileFor(sink));
    const std::size_t piece = SMTP_BODY_PIECE;
    std::string text;
    auto fillTo = [&](std::size_t end) {
        while (text.size() + 41 < end)
            text += std::string(39, 'x') + "\r\n";
        text += std::string(end - text.size(), 'y');
    };
    fillTo(piece - 1);
    text += "\r\n";
    fillTo(2 * piece - 1);
    text += "\n.dot line\n";
    // Past the part a pipe's body keeps in memory (1 MiB), so that the rest comes back
    // from the scratch file.
    fillTo(std::max(3 * piece, std::size_t{1024 * 1024 + 4096}));
    text += "\nend\n";
    std::string crlf = std::regex_replace(std::regex_replace(text, std::regex("\r\n"), "\n"), std::regex("\n"), "\r\n");

    std::string file = Fixture("large.txt", text);
    FifoBody fifo("large.fifo", text);
    for (const std::string& body : {file, fifo.Path()}) {
        SCOPED_TRACE(body);
        auto r = RunWendlow({"Ann", "ann@example.org", body, "Large"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& m : messages)
        EXPECT_TRUE(BodyOf(m, "Ann<ann@example.org>", "Large") == crlf + "\r\n");
}

TEST_F(CommandLine, TheBodyReadEndsAtTheFirstNul)
{
    // A pipe that gives a NUL and then stays open: only a read that stops there ends.
    SmtpSink sink;
    WriteProfile(ProfileFor(sink));
    const std::string fifo = testenv::TempDir() + "/body.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // does not wait for a reader
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "text\0more\n", 10), 10);
    // Should the program wait for the end of the pipe all the same, the test ends it
    // after a while and fails.
    std::mutex m;
    std::condition_variable cv;
    bool done = false, endedByTest = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> l(m);
        endedByTest = !cv.wait_for(l, std::chrono::seconds(20), [&] { return done; });
        close(writer);
    });
    auto r = RunWendlow({"Ann", "ann@example.org", fifo, "Hi"});
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_FALSE(endedByTest);
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.err, "The message file \"" + fifo + "\" holds a NUL byte; only plain text can be sent.\n");
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(CommandLine, ExitStatusSaysWhatHappened)
{
    SmtpSink sink({"busy@example.org=451 4.3.0 Try again later", "nobody@example.org=550 5.1.1 No such user"});
    const std::string unable =
        "Unable to Connect to the Server. Check that you are Connected to the Internet, and that you have Entered "
        "the Correct Settings in the Options Dialog.\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;   // exactly, or its beginning when it ends in "..."
        std::string out;
    };
    const Case cases[] = {
        {"refused for good", {"Nobody", "nobody@example.org"}, 69, "550:SMTP Server Error\n550 5.1.1 No such user\n", ""},
        {"refused for now", {"Busy", "busy@example.org"}, 75, "451:SMTP Server Error\n451 4.3.0 Try again later\n", ""},
        // --queue keeps what cannot go now, and only that.
        {"refused for now, with --queue", {"--queue", "Busy", "busy@example.org"}, 0,
         "451:SMTP Server Error\n451 4.3.0 Try again later\nThe message is kept in the Outbox (...", ""},
        {"refused for good, with --queue", {"--queue", "Nobody", "nobody@example.org"}, 69,
         "550:SMTP Server Error\n550 5.1.1 No such user\n", ""},
        {"--queue alone", {"--queue"}, 64, std::string("Incorrect number of arguments used.\n") + USAGE_START + "...", ""},
        {"--queue and an address", {"--queue", "ann@example.org"}, 64,
         std::string("Incorrect number of arguments used.\n") + USAGE_START + "...", ""},
        {"line break in the subject", {"Ann", "ann@example.org", "", "Hi\nBcc: eve@example.org"}, 65,
         "Line breaks and NUL characters are not allowed in addresses, names or the subject.\n", ""},
        {"a parameter after the address", {"Ann", "ann@example.org> NOTIFY=SUCCESS"}, 65,
         "The recipient's address may not hold \"<\", \">\", control characters or blanks (except in a quoted local "
         "part).\n",
         ""},
        {"one argument", {"ann@example.org"}, 64, std::string("Incorrect number of arguments used.\n") + USAGE_START + "...",
         ""},
        {"no arguments without a desktop", {}, 69,
         "Wendlow needs a desktop to stay in the notification area; give a recipient to send from the command "
         "line.\n...",
         ""},
        {"the composer without a desktop", {"--compose"}, 69,
         "Wendlow needs a desktop to stay in the notification area; give a recipient to send from the command "
         "line.\n...",
         ""},
        {"help", {"--help"}, 0, "", std::string(USAGE_START) + "..."},
        {"version", {"--version"}, 0, "", "wendlow " WENDLOW_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(ProfileFor(sink));
        auto r = RunWendlow(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(testenv::MatchesText(r.err, c.err)) << r.err;
        EXPECT_TRUE(testenv::MatchesText(r.out, c.out)) << r.out;
    }
    EXPECT_TRUE(sink.Messages().empty());

    WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org> SIZE=1\n");
    auto bad = RunWendlow({"Ann", "ann@example.org"});
    EXPECT_EQ(bad.status, 65);
    EXPECT_EQ(bad.err, "The return address may not hold \"<\", \">\", control characters or blanks (except in a "
                       "quoted local part).\n");
    EXPECT_TRUE(sink.Messages().empty());

    // Nobody listening on the Post Server's port.
    WriteProfile("POS=127.0.0.1:1\n");
    auto r = RunWendlow({"Ann", "ann@example.org"});
    EXPECT_EQ(r.status, 69);
    EXPECT_EQ(r.err, unable + "Post Server 127.0.0.1, port 1: the connection was refused.\n");
}

TEST_F(CommandLine, RepliesThatAreNotSmtpFailTheSendForGood)
{
    struct Case {
        const char* step;
        const char* reply;
    };
    const Case cases[] = {
        {"END", "2509 queued\r\n"},
        {"END", "250x\r\n"},
        {"RCPT", "550-no such user\r\n250 fine\r\n"},
        {"END", "450-\r\n250\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeSmtpServer server;
        ASSERT_TRUE(server.Listening());
        server.Set(c.step, FakeSmtpServer::Reply(c.reply));
        server.Start();
        WriteProfile("POS=127.0.0.1:" + std::to_string(server.Port()) + "\nEM=me@example.org\n");
        auto r = RunWendlow({"Ann", "ann@example.org"});
        server.Join();
        EXPECT_EQ(r.status, 69);
        // The server's lines follow, as they came.
        std::string shown = std::regex_replace(std::string(c.reply), std::regex("\r\n"), "\n");
        EXPECT_EQ(r.err, "0:SMTP Server Error\n" + shown);
    }
}

TEST_F(CommandLine, ADisplayThatCannotBeOpenedMeansConsoleMode)
{
    // A windowed application would abort here; console mode sends and reports on stderr.
    SmtpSink sink;
    WriteProfile(ProfileFor(sink));
    const std::string nowhere = ":" + std::to_string(900 + getpid() % 90);
    auto r = RunWendlow({"ann@example.org"}, -1, nowhere);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err.rfind(std::string("Incorrect number of arguments used.\n") + USAGE_START, 0), 0u) << r.err;
    r = RunWendlow({"Ann", "ann@example.org"}, -1, nowhere);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(CommandLine, AConsoleSendLoadsNoGuiLibrary)
{
    SmtpSink sink;
    WriteProfile(ProfileFor(sink));
    std::string body = Fixture("body.txt", "Hello Ann,\nthe report.\n");
    // No display at all, and one named where no X server listens.
    for (std::string display : {std::string(), ":" + std::to_string(900 + getpid() % 90)}) {
        std::string logDir = testenv::TempDir() + "/ld" + display;
        std::filesystem::remove_all(logDir);
        std::filesystem::create_directories(logDir);
        std::vector<std::string> env = {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logDir + "/log"};
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        auto r = e2e::RunProgram({WENDLOW_BINARY_DIR "/app/wendlow", "Ann", "ann@example.org", body, "Report"}, -1, env);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> loaded = e2e::LibrariesLoaded(logDir);
        EXPECT_TRUE(std::count(loaded.begin(), loaded.end(), "libc.so.6")) << "no record of the loaded libraries";
        for (const std::string& library : loaded) {
            // No Qt library at all: loading even Qt Core takes longer than a whole send.
            EXPECT_FALSE(e2e::IsQtLibrary(library)) << library << " loaded with DISPLAY=" << display;
            EXPECT_FALSE(e2e::IsGuiLibrary(library)) << library << " loaded with DISPLAY=" << display;
            // Nor the keyring's or TLS's: a profile without a login or encryption needs neither.
            EXPECT_FALSE(std::regex_search(library, std::regex("keychain|wendlow-keyring|libQt6DBus|libdbus|libssl|libcrypto")))
                << library << " loaded with DISPLAY=" << display;
        }
    }
    EXPECT_EQ(sink.Messages().size(), 2u);
}

// The keyring's module (Qt, D-Bus, GLib) is loaded only where it can answer and no
// explicit setting answers first.
TEST_F(CommandLine, TheKeyringIsAskedOnlyWhereNothingElseAnswersAndABusIsThere)
{
    const std::string runtime = testenv::TempDir() + "/no-bus";
    std::filesystem::create_directories(runtime);
    struct Case {
        const char* name;
        std::string profile;
        std::vector<std::string> env;
        int status;
        std::string err;
    };
    const std::string login = "POS=127.0.0.1:1\nSecurity=1\nUser=ann\nEM=me@example.org\n";
    const Case cases[] = {
        {"a Password Command wins over the keyring", login + "Password%20Command=echo pw\n",
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/absent"}, 69, "Unable to Connect..."},
        {"no session bus: no keyring", login, {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + runtime}, 78,
         "No password for ann@127.0.0.1 is stored...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(c.profile);
        std::string logDir = testenv::TempDir() + "/ld-keyring";
        std::filesystem::remove_all(logDir);
        std::filesystem::create_directories(logDir);
        std::vector<std::string> env = c.env;
        env.push_back("LD_DEBUG=libs");
        env.push_back("LD_DEBUG_OUTPUT=" + logDir + "/log");
        auto r = e2e::RunProgram({WENDLOW_BINARY_DIR "/app/wendlow", "Ann", "ann@example.org"}, -1, env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(testenv::MatchesText(r.err, c.err)) << r.err;
        std::vector<std::string> loaded = e2e::LibrariesLoaded(logDir);
        EXPECT_TRUE(std::count(loaded.begin(), loaded.end(), "libc.so.6")) << "no record of the loaded libraries";
        for (const std::string& library : loaded)
            EXPECT_FALSE(std::regex_search(library, std::regex("keychain|wendlow-keyring|libQt6|libsecret|libglib")))
                << library;
    }
}

TEST_F(CommandLine, WithoutAPostServerItAsksOnATerminalOnly)
{
    SmtpSink sink;
    const std::string pos = "127.0.0.1:" + std::to_string(sink.Port());

    // Not a terminal: a clear error, and nothing is stored.
    WriteProfile("EM=me@example.org\n");
    auto r = RunWendlow({"Ann", "ann@example.org"});
    EXPECT_EQ(r.status, 78);
    EXPECT_NE(r.err.find("No Post Server is set."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Wendlow.conf"), std::string::npos) << r.err;
    // --help asks nothing and needs no Post Server.
    EXPECT_EQ(RunWendlow({"--help"}).status, 0);

    // On a terminal: an empty answer and a malformed one are refused, the next one is
    // stored and used.
    r = RunWendlowOnTerminal({"Ann", "ann@example.org"}, "\nsmtp example org:99999\n" + pos + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Please enter the address of your Post Server: "
              "You must enter the address of your Post Server for Wendlow to work.\n"
              "Please enter the address of your Post Server: "
              "\"smtp example org:99999\" is not the address of a Post Server.\n"
              "A host name has no blanks inside. Enter a host or host:port, e.g. smtp.example.org or "
              "smtp.example.org:587.\n"
              "Please enter the address of your Post Server: ");
    EXPECT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(testenv::ReadFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf").find("POS=" + pos), std::string::npos);
}

}  // namespace
