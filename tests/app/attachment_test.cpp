// Attachments as a mail reader finds them: the command line sends files with Cc and
// Bcc through aiosmtpd directly and through a real Postfix, and Python's email
// package reads the names and bytes back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/stat.h>

#include "tests/support/postfix.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace {

using e2e::RunWendlow;
using e2e::SmtpSink;

// Only the server and the return address are written. The other settings read as their defaults,
// so the connection has no TLS.
void UsePostServer(int port)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                       "[Options]\nPOS=127.0.0.1:" + std::to_string(port) + "\nEM=me@example.org\n");
}

// Polls every 20 ms for up to 60 seconds, since a relay may deliver after the command has already
// exited. At the deadline it returns whatever has arrived, so callers must check the count.
std::vector<std::string> WaitForMessages(const SmtpSink& sink, std::size_t n)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> messages;
    while ((messages = sink.Messages()).size() < n && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 20);
    return messages;
}

// Makes names and text plain ASCII for the judge's command line, so UTF-8 and line breaks arrive
// unchanged: the two bytes of "ü" become "c3bc".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: as a negative char, 0xc3 would give a negative index into
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Seeded with the size, so a file of a given length has the same bytes in every run and a failure
// can be repeated.
void WriteRandom(const std::string& path, std::size_t n)
{
    std::mt19937 random(static_cast<unsigned>(n));
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    for (std::size_t done = 0; done < n; done += block.size()) {
        for (char& c : block)
            c = static_cast<char>(random());
        // The last block is cut to what remains: 307201 bytes are four blocks of 65536 and then
        // 45057. For size 0 the loop never runs, but opening the stream has already created the
        // empty file.
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), n - done)));
    }
}

struct File {
    std::string name;
    std::size_t size;
};

// Sends the files with a Cc and a Bcc and judges what arrived.
void SendAndJudge(int port, const SmtpSink& sink, const std::vector<File>& files)
{
    UsePostServer(port);
    std::string dir = testenv::TempDir() + "/attach";
    std::filesystem::create_directories(dir);
    const std::string text = "Here are the files.\n\nAnn\n";
    testenv::WriteFile(dir + "/body.txt", text);
    std::vector<std::string> args = {"--cc", "Bob Example <bob@example.org>", "--bcc", "hidden@example.org"};
    // The empty third element is a place for the delivered message's path, filled in once the
    // message has arrived. A pair for each file follows: its name in hex, then the original to
    // compare with.
    std::vector<std::string> judge = {WENDLOW_SYSTEM_PYTHON, WENDLOW_TEST_DATA "/support/judge_attachments.py", "",
                                      Hex(text)};
    for (const File& f : files) {
        WriteRandom(dir + "/" + f.name, f.size);
        args.insert(args.end(), {"--attach", dir + "/" + f.name});
        judge.insert(judge.end(), {Hex(f.name), dir + "/" + f.name});
    }
    args.insert(args.end(), {"Ann Example", "ann@example.org", dir + "/body.txt", "Files"});
    e2e::Result r = RunWendlow(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // One message is expected although there are three recipients: they share a single delivery
    // and differ only in the envelope.
    std::vector<std::string> messages = WaitForMessages(sink, 1);
    ASSERT_EQ(messages.size(), 1u);
    judge[2] = testenv::TempDir() + "/delivered.eml";
    testenv::WriteFile(judge[2], messages[0]);
    e2e::Result verdict = e2e::RunProgram(judge);
    EXPECT_EQ(verdict.status, 0) << verdict.out << verdict.err;
    std::string envelope = sink.Envelope(1);
    for (const char* rcpt : {"ann@example.org", "bob@example.org", "hidden@example.org"})
        EXPECT_NE(envelope.find(rcpt), std::string::npos) << envelope;
}

// 307201 and 2 bytes leave remainders of 1 and 2 when divided by three, the two cases in which
// base64 needs padding. The long name's literal is split before "e", which would otherwise be read
// as another digit of the escape \x9f.
const std::vector<File> FILES = {
    {"report.pdf", 300 * 1024 + 1},
    {"Gr\xc3\xbc\xc3\x9f" "e an \xc3\x85sa und \xe6\x97\xa5\xe6\x9c\xac \xe2\x80\x94 ein recht langer Dateiname, mit Komma.txt", 1000},
    {"empty", 0},
    {"two bytes.bin", 2},
};

class Attachments : public ::testing::Test {
protected:
    // Each test writes its own profile, with a port that is new each time, so it must not start
    // with one left by another.
    void SetUp() override { testenv::ClearProfile(); }
};

TEST_F(Attachments, ReadBackThroughAiosmtpd)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    SendAndJudge(sink.Port(), sink, FILES);
}

TEST_F(Attachments, ReadBackThroughPostfix)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    // Postfix stands in between: the command sends to the relay's port, the relay passes the
    // message on to the sink, and the sink's copy is judged.
    e2e::PostfixRelay postfix(sink.Port(), "message_size_limit = 0\n");
    ASSERT_GT(postfix.Port(), 0) << postfix.Error();
    SendAndJudge(postfix.Port(), sink, FILES);
}

TEST_F(Attachments, HundredMegabytesThroughPostfix)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    // A limit of 0 means none. Postfix's default of about 10 MB would refuse this message.
    e2e::PostfixRelay postfix(sink.Port(), "message_size_limit = 0\n");
    ASSERT_GT(postfix.Port(), 0) << postfix.Error();
    SendAndJudge(postfix.Port(), sink, {{"big.bin", 100u * 1024 * 1024}});
}

TEST_F(Attachments, AFileThatIsNoneIsRefusedBeforeAnyConnection)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    UsePostServer(sink.Port());
    std::string fifo = testenv::TempDir() + "/fifo";
    ::mkfifo(fifo.c_str(), 0600);
    // Opening a FIFO that has no writer blocks, and reading /dev/zero never ends, so these paths
    // have to be recognised by their type before any reading.
    struct Row {
        std::string path;
        const char* says;
    } rows[] = {
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {testenv::TempDir(), "is a folder"},
        {testenv::TempDir() + "/missing", "No such file"},
    };
    for (const Row& row : rows) {
        e2e::Result r = RunWendlow({"--attach", row.path, "Ann", "ann@example.org"});
        EXPECT_EQ(r.status, 66) << row.path;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // Asked once after all the rows, so a connection made by any of them fails the test.
    EXPECT_FALSE(sink.Connected(1));
}

}  // namespace

namespace {

// A link is never a send: without a desktop to show the composer on, nothing goes.
TEST_F(Attachments, ALinkWithoutADesktopSendsNothing)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    UsePostServer(sink.Port());
    testenv::WriteFile(testenv::TempDir() + "/x.txt", "x");
    // Both ways of asking for the composer, a mailto address and the --compose option, have to end
    // with the same refusal, each with an attachment that does exist.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"mailto:ann@example.org?subject=Hi&attach=" + testenv::TempDir() + "/x.txt"},
             {"--compose", "--to", "ann@example.org", "--attach", testenv::TempDir() + "/x.txt"}}) {
        e2e::Result r = RunWendlow(args);
        EXPECT_NE(r.status, 0) << args[0];
        EXPECT_NE(r.err.find("needs a desktop"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(sink.Connected(1));
}

}  // namespace
