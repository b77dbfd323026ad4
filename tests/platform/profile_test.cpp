// The profile: values, batches written once and atomically, the lock, failed writes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/profile_writer.h"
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

// A write as the program makes it, and as QSettings alone made it.
struct Op {
    enum Kind { String, Int, RemoveValue, RemoveKey } kind;
    const char* section;
    const char* key;
    std::string text = {};
    int number = 0;
};

void MakeInProfile(const Op& op)
{
    switch (op.kind) {
    case Op::String: EXPECT_TRUE(pp::WriteString(op.section, op.key, op.text)); break;
    case Op::Int: EXPECT_TRUE(pp::WriteInt(op.section, op.key, op.number)); break;
    case Op::RemoveValue: EXPECT_TRUE(pp::RemoveValue(op.section, op.key)); break;
    case Op::RemoveKey: EXPECT_TRUE(pp::RemoveKey(op.section)); break;
    }
}

void MakeInQSettings(QSettings& s, const Op& op)
{
    QString group = QString(op.section).replace('\\', '/');
    QString key = group + "/" + op.key;
    switch (op.kind) {
    case Op::String: s.setValue(key, QString::fromStdString(op.text)); break;
    case Op::Int: s.setValue(key, op.number); break;
    case Op::RemoveValue: s.remove(key); break;
    case Op::RemoveKey: s.remove(group); break;
    }
}

const pp::Writer* BuiltModule()
{
    void* module = dlopen(WENDLOW_PROFILE_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<const pp::Writer* (*)()>(dlsym(module, "WendlowProfileWriter")) : nullptr;
    return entry ? entry() : nullptr;
}

}  // namespace

// The program's writes, made by the module, leave the bytes QSettings leaves for the
// same changes of the same file, one by one or in a batch.
TEST(ProfileWrites, LeaveTheBytesQSettingsLeaves)
{
    const pp::Writer* module = BuiltModule();
    ASSERT_NE(module, nullptr) << dlerror();
    const std::string company = pp::Company();
    const std::string start =
        "; by hand\n[General]\ntop = 1\n[Options]\nPOS=mail.example.org\nAdd%20Text=\"2\"\n"
        "[History\\To]\n0=Ann\n1=Bob\nMax=2\n[History%5CSub]\n0=Hi\n[Odd]\nlist=a, b\nq=\"x;y\" ; c\n";
    const std::pair<const char*, std::vector<Op>> cases[] = {
        {"a string", {{Op::String, "Options", "POS", "smtp.example.org"}}},
        {"an odd string", {{Op::String, "Options", "Text", " a,b;c=\"d\"\\\r\n\x01 Åsa "}}},
        {"a number", {{Op::Int, "Options", "Add Text", {}, -3}}},
        {"a new group", {{Op::String, "History\\Add", "0", "cc@example.org"}}},
        {"a value removed", {{Op::RemoveValue, "History\\To", "1"}}},
        {"a key removed", {{Op::RemoveKey, "History\\Sub", ""}}},
        {"a batch",
         {{Op::String, "History\\To", "0", "Cy"}, {Op::String, "History\\To", "2", "Di"}, {Op::Int, "History\\To", "Max", {}, 3},
          {Op::RemoveValue, "Odd", "q"}, {Op::String, "Odd", "list", "one"}}},
    };
    pp::UseLinkedWriter(module);
    int n = 0;
    for (const auto& [name, ops] : cases) {
        for (bool fromEmpty : {false, true}) {
            SCOPED_TRACE(std::string(name) + (fromEmpty ? " to an empty file" : ""));
            // Removals need something to remove.
            if (fromEmpty && std::any_of(ops.begin(), ops.end(), [](const Op& op) { return op.kind >= Op::RemoveValue; }))
                continue;
            auto begin = [&](const std::string& names) {
                pp::SetCompany(names);
                QDir().mkpath(QFileInfo(QString::fromStdString(pp::StorePath())).path());
                if (!fromEmpty)
                    testenv::WriteFile(pp::StorePath(), start);
            };
            // Names of their own, so that QSettings cannot answer from memory.
            const std::string tag = "WriteCase" + std::to_string(getpid()) + "-" + std::to_string(++n);
            begin(tag + "a");
            if (ops.size() == 1) {
                MakeInProfile(ops.front());
            } else {
                pp::Batch batch;
                for (const Op& op : ops)
                    MakeInProfile(op);
            }
            const std::string ours = testenv::ReadFile(pp::StorePath());
            begin(tag + "b");
            {
                QSettings s(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(pp::Company()), "Wendlow");
                for (const Op& op : ops)
                    MakeInQSettings(s, op);
            }
            EXPECT_EQ(ours, testenv::ReadFile(pp::StorePath()));
        }
    }
    pp::SetCompany(company);
    pp::UseLinkedWriter(WendlowProfileWriter());
}

// Without its module the profile cannot write: each write or batch says so once,
// and a string still holds for the rest of the run.
TEST_F(Profile, AMissingModuleSaysSoAndTheValueHoldsForTheRun)
{
    // Test programs lie where no module is: nothing linked, the load fails.
    pp::UseLinkedWriter(nullptr);
    testenv::MessageBoxCapture capture;
    EXPECT_FALSE(pp::WriteString("Options", "POS", "mail.example.org"));
    EXPECT_EQ(pp::GetString("Options", "POS", ""), "mail.example.org");
    EXPECT_FALSE(pp::WriteInt("Options", "Close", 0));
    {
        pp::Batch batch;
        pp::WriteString("Options", "EM", "ann@example.org");
        pp::WriteInt("Options", "Add Text", 2);
    }
    pp::UseLinkedWriter(WendlowProfileWriter());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(pp::StorePath())));
    ASSERT_EQ(capture.boxes.size(), 3u);
    for (const auto& box : capture.boxes) {
        EXPECT_TRUE(testenv::MatchesText(box.text, "Wendlow cannot save its settings: ...")) << box.text;
        EXPECT_NE(box.text.find("/wendlow-profile.so: cannot open shared object file"), std::string::npos) << box.text;
        EXPECT_TRUE(box.text.ends_with(". Reinstall Wendlow; until then changed settings are not saved.")) << box.text;
        EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONEXCLAMATION));
    }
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
