// The profile: values, batches written once and atomically, the lock, failed writes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/msgbox.h"
#include "platform/profile.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_env.h"

namespace pp = platform::profile;

class Profile : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
};

TEST_F(Profile, MissingValuesGiveTheCallersDefault)
{
    EXPECT_EQ(pp::GetString("Options", "POS", "dflt"), "dflt");
    EXPECT_EQ(pp::GetInt("Options", "Add Text", 1), 1);
    EXPECT_EQ(pp::GetInt("History\\To", "Max", 0), 0);
}

TEST_F(Profile, ValuesRoundTripWithSpacesLineBreaksAndUtf8)
{
    ASSERT_TRUE(pp::WriteString("Options", "Text", "Kind regards,\r\nÅsa"));
    ASSERT_TRUE(pp::WriteInt("Options", "Add Text", 2));
    ASSERT_TRUE(pp::WriteInt("History\\To", "Max", -3));
    EXPECT_EQ(pp::GetString("Options", "Text", ""), "Kind regards,\r\nÅsa");
    EXPECT_EQ(pp::GetInt("Options", "Add Text", 1), 2);
    EXPECT_EQ(pp::GetInt("History\\To", "Max", 0), -3);
    EXPECT_EQ(pp::SubKeys("History"), std::vector<std::string>{"To"});
}

TEST_F(Profile, ReadsSeeWhatAnotherWriterStored)
{
    EXPECT_EQ(pp::GetString("Options", "POS", ""), "");
    // Another process's write, through a separate settings object and file handle.
    {
        QSettings other(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "Wendlow");
        other.setValue("Options/POS", "mail.example.org");
        other.sync();
    }
    EXPECT_EQ(pp::GetString("Options", "POS", ""), "mail.example.org");
}

TEST_F(Profile, BatchWritesOnceAtTheEnd)
{
    {
        pp::Batch batch;
        pp::WriteString("History\\To", "0", "Ann");
        pp::WriteInt("History\\To", "Max", 1);
        EXPECT_EQ(pp::GetString("History\\To", "0", ""), "Ann");  // the batch reads its own writes
    }
    QSettings other(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "Wendlow");
    EXPECT_EQ(other.value("History/To/Max").toInt(), 1);
}

// A writer killed between making its lock file and writing its process id into it
// leaves the lock empty; the next write must not wait that out (Qt's 30 s), whether
// the kill was long ago or just now.
TEST_F(Profile, AnEmptyLockLeftByAKilledWriterHoldsNoWriteBack)
{
    QString lock = QString::fromStdString(pp::StorePath()) + ".lock";
    QDir().mkpath(QFileInfo(lock).path());
    for (int secondsAgo : {10, 0}) {
        SCOPED_TRACE(secondsAgo);
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        f.close();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(pp::WriteString("Options", "POS", "mail.example.org"));
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(pp::GetString("Options", "POS", ""), "mail.example.org");
    }
}

// A write that cannot reach the file says so once per write or per batch, naming the
// file and the reason. Made to fail in ways that hold for root too: a folder where the
// file must go, a file where its folder must go.
TEST_F(Profile, AFailedWriteSaysSoOnceNamingTheFileAndTheReason)
{
    const QString file = QString::fromStdString(pp::StorePath());
    const QString folder = QFileInfo(file).absolutePath();
    struct Case {
        const char* name;
        std::function<void()> block, unblock;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder as the file", [&] { QDir().mkpath(file); }, [&] { QDir().rmdir(file); }, "Is a directory"},
        {"a file as the folder",
         [&] {
             QDir(folder).removeRecursively();
             testenv::WriteFile(folder.toStdString(), "x");
         },
         [&] { QFile::remove(folder); }, "Not a directory"},
    };
    for (const Case& c : cases) {
        c.block();
        testenv::MessageBoxCapture capture;
        EXPECT_FALSE(pp::WriteString("Options", "POS", "mail.example.org")) << c.name;
        // What could not be saved still holds for the rest of this run.
        EXPECT_EQ(pp::GetString("Options", "POS", ""), "mail.example.org") << c.name;
        {
            pp::Batch batch;
            pp::WriteString("Options", "EM", "ann@example.org");
            pp::WriteInt("Options", "Close", 0);
            pp::RemoveValue("Options", "POS");
        }
        const std::string text = "Wendlow could not save its settings in " + file.toStdString() + ": " + c.reason + ".";
        ASSERT_EQ(capture.boxes.size(), 2u) << c.name;
        for (const auto& box : capture.boxes) {
            EXPECT_EQ(box.text, text) << c.name;
            EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONEXCLAMATION)) << c.name;
        }
        c.unblock();
    }
    // Writes that reach the file say nothing.
    testenv::MessageBoxCapture capture;
    EXPECT_TRUE(pp::WriteString("Options", "POS", "mail.example.org"));
    EXPECT_TRUE(capture.boxes.empty());
}

namespace {

// One "Send" writes the history into the profile file once, atomically: a process
// killed at any moment of it leaves the old file or the new one, never a mix.
const char* const kSections[] = {"History\\To", "History\\Add", "History\\Sub"};
constexpr int kEntries = 500;

// Every entry of every list says which round wrote it.
void WriteRound(int round)
{
    pp::Batch batch;
    for (const char* s : kSections)
        for (int i = 0; i < kEntries; ++i)
            pp::WriteString(s, std::to_string(i), "round " + std::to_string(round) + " entry " + std::to_string(i));
    for (const char* s : kSections)
        pp::WriteInt(s, "Max", kEntries);
}

}  // namespace

TEST(AtomicHistoryWrite, AKillMidWriteLeavesAWholeFile)
{
    testenv::ClearProfile();
    WriteRound(0);
    for (int kill = 0; kill < 16; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (int round = 1;; ++round) {
                WriteRound(round);
                char c = 1;
                if (write(ready[1], &c, 1) != 1)
                    _exit(1);
            }
        }
        close(ready[1]);
        // A whole round first; then the kill lands at a different moment of the next
        // one each time (a round takes some milliseconds, most of them writing).
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        usleep(static_cast<useconds_t>(kill) * 700);
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);

        std::string round;
        pp::Batch snapshot;  // one reading of the file for all the checks
        for (const char* s : kSections) {
            ASSERT_EQ(pp::GetInt(s, "Max", -1), kEntries) << s << " after kill " << kill;
            for (int i = 0; i < kEntries; ++i) {
                std::string v = pp::GetString(s, std::to_string(i), "<missing>");
                std::string r = v.substr(0, v.find(" entry "));
                if (round.empty())
                    round = r;
                ASSERT_EQ(r, round) << s << " " << i << " after kill " << kill;
                ASSERT_EQ(v, r + " entry " + std::to_string(i));
            }
        }
    }
}
