// The profile read without Qt, held against QSettings reading the same files: files
// QSettings wrote, files written by hand in every odd form, the fallback files, the
// folders' rules; and the product's writes against QSettings' own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <unistd.h>

#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/profile_writer.h"
#include "tests/support/message_boxes.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace pp = platform::profile;

namespace {

// The profile as it was read through QSettings: the reference.
namespace ref {

QString GroupOf(const std::string& path)
{
    QString g = QString::fromStdString(path);
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/')))
        g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/')))
        g.chop(1);
    return g;
}

// Without a group the key stands alone: a slash in front of it would make a different path.
QString KeyOf(const std::string& section, const std::string& key)
{
    QString g = GroupOf(section);
    QString k = QString::fromStdString(key);
    return g.isEmpty() ? k : g + QLatin1Char('/') + k;
}

// Opened anew for each read, so that it follows the company and application names set at that
// moment.
QSettings Open() { return {QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(pp::Company()), QString::fromStdString(pp::Application())}; }

std::string GetString(const std::string& section, const std::string& key, const std::string& def)
{
    QVariant v = Open().value(KeyOf(section, key));
    if (!v.isValid())
        return def;
    // QSettings reads a value with bare commas as a list, which toString would turn into an empty
    // string. Joining gives the text back with one space after each comma: a=x,y reads as "x, y".
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", ")).toStdString();
    return v.toString().toStdString();
}

int GetInt(const std::string& section, const std::string& key, int def)
{
    QVariant v = Open().value(KeyOf(section, key));
    if (!v.isValid())
        return def;
    bool ok = false;
    qlonglong n = v.toString().trimmed().toLongLong(&ok);
    // A number that fits 64 bits keeps its low 32 bits: 4294967295 becomes -1 and 4294967296
    // becomes 0. Text that is no number, or one beyond 64 bits such as 9223372036854775808, gives
    // the default, as a missing key does.
    return ok ? static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n))) : def;
}

std::vector<std::string> Children(const std::string& path, bool groups)
{
    QSettings s = Open();
    s.beginGroup(GroupOf(path));
    std::vector<std::string> out;
    for (const QString& k : groups ? s.childGroups() : s.childKeys())
        out.push_back(k.toStdString());
    return out;
}

}  // namespace ref

// Every group, value name, string and number QSettings reads, read by the profile too.
void ExpectSameTree(const std::string& path = "")
{
    // The traces pile up as the function calls itself, so a failure deep in the tree prints the
    // groups on the way to it.
    SCOPED_TRACE("group \"" + path + "\"");
    const std::vector<std::string> groups = ref::Children(path, true), values = ref::Children(path, false);
    EXPECT_EQ(testenv::Joined(pp::SubKeys(path)), testenv::Joined(groups));
    EXPECT_EQ(testenv::Joined(pp::Values(path)), testenv::Joined(values));
    // The root exists even when the file is empty or missing; any other group exists only through
    // a value or a group inside it.
    EXPECT_EQ(pp::KeyExists(path), path.empty() || !groups.empty() || !values.empty());
    for (const std::string& v : values) {
        // Defaults that do not occur in the test files, so a value that is missing cannot pass for
        // one that is empty or 0.
        EXPECT_EQ(pp::GetString(path, v, "<default>"), ref::GetString(path, v, "<default>")) << "value " << v;
        EXPECT_EQ(pp::GetInt(path, v, -77), ref::GetInt(path, v, -77)) << "value " << v;
    }
    // A group with an empty name (a file's "[\\a]" is "//a") cannot be gone into by name.
    for (const std::string& g : groups)
        if (!g.empty())
            ExpectSameTree(path.empty() ? g : path + "\\" + g);
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

void WriteFileIn(const std::string& file, const std::string& bytes)
{
    QDir().mkpath(QString::fromStdString(FolderOf(file)));
    testenv::WriteFile(file, bytes);
}

// Each case uses names of its own, so that no file QSettings keeps in memory for
// one case can answer for another's.
class ProfileFiles : public ::testing::Test {
protected:
    // The names are global to the process, so they are put back after each test; otherwise later
    // tests would read and write under a case's names.
    void SetUp() override
    {
        m_company = pp::Company();
        m_application = pp::Application();
    }
    void TearDown() override
    {
        pp::SetCompany(m_company);
        pp::SetApplication(m_application);
    }
    void NewNames()
    {
        // The counter is shared by all the tests of this process and the process id keeps parallel
        // runs apart, so a name does not come up twice: process 4711 gets ProfileCase4711-1, then
        // ProfileCase4711-2.
        static int n = 0;
        pp::SetCompany("ProfileCase" + std::to_string(getpid()) + "-" + std::to_string(++n));
        pp::SetApplication("Wendlow");
    }

private:
    std::string m_company, m_application;
};

}  // namespace

TEST_F(ProfileFiles, ValuesQSettingsWroteReadTheSame)
{
    // The value of Options/Hex is a control character followed by the digits "0f", so the escape
    // written to the file must not swallow them on reading. Its literal is in two pieces for the
    // same reason: in C++ a hex escape runs on for as long as hex digits follow.
    const std::pair<const char*, std::string> strings[] = {
        {"Options/POS", "mail.example.org"}, {"Options/Add Text", " lead and trail "}, {"Options/Empty", ""},
        {"Options/Text", "Kind regards,\r\nÅsa\t日本 😀"}, {"Options/Marks", "a;b=c,d \"quoted\" back\\slash"},
        {"Options/Controls", std::string("\x01\x1f\x7f", 3)}, {"Options/At", "@at"}, {"Options/AtAt", "@@at"},
        {"Options/Bytes", "@ByteArray(x)"}, {"Options/Invalid", "@Invalid()"}, {"Options/Hex", "\x01" "0f"},
        {"top", "level"}, {"General/x", "a group named General"},
        {"Ünï/cödé", "non-ASCII names"}, {"a b/c;d=e,f", "odd names"}, {"%/100%", "percent"},
        {"History/To/0", "Ann <ann@example.org>"}, {"😀/\xef\xbd\x81", "order by UTF-16"}, {"B/a", "case"}, {"a/B", "case"},
    };
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign would be applied only after that.
    const std::pair<const char*, int> numbers[] = {
        {"Options/Zero", 0}, {"Options/Minus", -1}, {"Options/Max", 2147483647}, {"Options/Min", -2147483647 - 1}};
    NewNames();
    {
        // The block ends the life of this object, and its destructor writes the file; without that
        // the bytes read below could be incomplete.
        QSettings s = ref::Open();
        for (const auto& [key, value] : strings)
            s.setValue(key, QString::fromStdString(value));
        for (const auto& [key, value] : numbers)
            s.setValue(key, value);
    }
    // Read under other names: QSettings would answer from what it holds in memory.
    const std::string written = testenv::ReadFile(pp::StorePath());
    NewNames();
    WriteFileIn(pp::StorePath(), written);
    // The section is empty and the key holds the whole path, so the profile has to find the group
    // in the key by itself. Here the values are compared with the table; ExpectSameTree then
    // compares them with QSettings.
    for (const auto& [key, value] : strings)
        EXPECT_EQ(pp::GetString("", key, "<default>"), value) << key;
    for (const auto& [key, value] : numbers)
        EXPECT_EQ(pp::GetInt("", key, 7), value) << key;
    ExpectSameTree();
}

TEST_F(ProfileFiles, HandWrittenFilesReadTheSame)
{
    // The table holds no expected results: ExpectSameTree asks QSettings for them, so a new odd
    // form needs just its bytes. Bytes with a NUL in them are added as a std::string with a
    // length, as a plain literal would end at the first one.
    const std::pair<const char*, std::string> cases[] = {
        {"sections", "[General]\ntop=1\n[Options]\nPOS=mail.example.org\n"},
        {"escaped names",
         "[Add%20Text]\nk%U00E9y=1\n%E9=2\nk%41=3\nk%=4\nk%4=5\nk%zz=6\nk%U12=7\nk% 1z=8\nk%+1z=9\nk%-1z=10\n"
         "k%U0x41=11\n\xc3\xa9t\xc3\xa9=12\nk%UD83D%UDE00=13\nk%UD800=14\na\\b=15\nx/y=16\n%5C=17\n"
         "k%U 0x1z=18\nk%U+0x1z=19\nk%U16" + std::string("\0\0", 2) + "z=20\nk%" + std::string("\0", 1) + "1z=21\n=22\n"},
        {"General", "[general]\na=1\n[GENERAL]\nb=2\n[%General]\nc=3\n[%general]\nd=4\n[ General ]\ne=5\n"},
        {"quotes and escapes",
         "q1=\"a \\\"b\\\" c\"\nq2=\"back\\\\slash\"\nq3=line\\nbreak\\r\\t\nq4=\\x41\\x42z\nq5=\\x263a\nq6=\\101\\0x\n"
         "q7=\\a\\b\\f\\v\\?\\'\\q\nq8=\"  padded  \"\nq9=  trimmed  \t\nq10=a\\ \nq11=\"a\" \"b\" c\nq12=\\x\n"
         "q13=\\xd83d\\xde00\nq14=\\xdc00\nq15=\\x10041\nq16=\\x20\nq17=x  \\\nq18=\"a\"  \nq19=\\12345\n"
         "q20=\"unterminated\nq21=still in it\n"},
        {"; and =", "a=x;y\nb=\"x;y\"\nc=x=y\nd=\"x=y\"\n;comment=1\n  ; indented=2\ne=1 ; trailing\n#hash=3\n\"k=q\"=4\n"},
        {"UTF-8",
         "a=Åsa\nb=日本\nc=\xf0\x9f\x98\x80\nd=\xe2\x82" "A\xff\ne=\xc3\\tx\nf=\xef\xbb\xbf" "bom\ng=x\\t\xef\xbb\xbf" "b\n"
         "h=\xc3\\t\xa9\ni=\xe2\\t\x82" "Axy\nj=\xf0\\ta\\tb\nk=\xc3\"x\"\nl=\xc3,x\nm=\xed\xa0\x80\nn=\xc0\xaf\n\xff\xc3=o\n"
         "p=\xef\xbb\\\n\xbfx\nq=\\t\xef\xbb\\\n\xbfx\n"},
        {"@ forms",
         "a=@@x\nb=@ByteArray(raw)\nc=@ByteArray(\xc3\xa9)\nd=@Invalid()\ne=@x\nf=@String(s)\ng=@Rect(1 2 3 4)\n"
         "h=@Size(1 2)\ni=@Point(1 2)\nj=a,@x\nk=a,@@x\nl=@\nm=@ByteArray(12)\nn=@Invalid\no=@String(\\x263a)\n"},
        {"lists", "a=x,y\nb=x, y ,z\nc=\"x,y\"\nd=x,\"y,z\"\ne=,\nf=a,\ng=12,\nh=\" 1 \"\ni=1,2\nj=x\\,y\nk=\"a\" , b\n"},
        {"continued lines", "a=one\\\ntwo\nb=one\\\r\ntwo\nc=\"multi\nline\"\nd=x\\\n  y\ne=z\\\n"},
        {"spacing",
         "  a  =  1  \n\tb\t=\t2\t\n[  S p  ]\nc = 3\n  [T]  \nd=4\n=5\nnoequals\n[X] junk\nf=7\n\x0bg=8\n\x0c h=9\n"},
        {"unclosed section", "[Unclosed\ne=6\n"},
        {"CR LF", "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\nc=\"x\r\ny\"\r\nd=\\\r\n3\r\n"},
        {"repeated keys and sections", "[S]\na=1\na=2\n[T]\nb=1\n[S]\na=3\nc=4\n[General]\nz=1\n[general]\nz=2\n"},
        {"numbers",
         "i1= 42 \ni2=+7\ni3=-3\ni4=0xFF\ni5=4294967295\ni6=4294967296\ni7=9223372036854775807\n"
         "i8=9223372036854775808\ni9=-9223372036854775809\ni10=12abc\ni11=\ni12=\"\\t5\\n\"\ni13=1 2\n"
         "i14=\"1,000\"\ni15=007\ni16=-0\ni17=+-1\ni18=\xd9\xa3\ni19=\xc2\xa0" "5\xe3\x80\x80\ni20=5,\ni21=\"5\",\n"
         "i22=5\\0z\ni23=\\0" "5\n"},
        {"nested groups", "[A]\nb\\c=1\n[A\\B]\nd=2\n[A%2FB]\ne=3\n[A]\nx/y=5\n[\\\\A\\\\\\\\B\\\\]\nf=6\n"},
        {"order", "[S]\nb=1\nB=2\na=3\n\xef\xbd\x81=4\n\xf0\x9f\x98\x80=5\n\xc3\xa9=6\n10=7\n9=8\n"},
        {"empty file", ""},
        {"blank and comments", "\n\n;x\n   \n\t\n"},
        {"BOM before a section", "\xef\xbb\xbf[S]\na=1\n"},
        {"BOM before a key", "\xef\xbb\xbf\tk=1\n"},
        {"BOM before a blank", "\xef\xbb\xbf k=1\n"},
        {"BOM before a comment", "\xef\xbb\xbf;c\n k=1\n"},
        // Qt's binary forms, which neither the program nor a hand writes, read as no value.
        {"binary forms", "a=@Variant(abc)\nb=@DateTime(x)\nc=@Variant()\n"},
    };
    testenv::ExpectQtMessage invalidType("invalid type");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        NewNames();
        WriteFileIn(pp::StorePath(), bytes);
        ExpectSameTree();
    }
}

// A file that cannot be read reads as empty for both; so does a folder in its place.
TEST_F(ProfileFiles, MissingUnreadableAndFolderFilesReadAsEmpty)
{
    // Each function brings the user's file into one state, given its path. Mode 0 does not keep
    // root from reading; the checks hold then too, since both readers see a=1 and b still comes
    // from the company's file.
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"missing", [](const std::string&) {}},
        {"unreadable",
         [](const std::string& file) {
             WriteFileIn(file, "[S]\na=1\n");
             ::chmod(file.c_str(), 0);
         }},
        {"a folder", [](const std::string& file) { QDir().mkpath(QString::fromStdString(file)); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        NewNames();
        // A value in the company's file shows through.
        WriteFileIn(testenv::ConfigHome() + "/" + pp::Company() + ".conf", "[S]\nb=2\n");
        make(pp::StorePath());
        ExpectSameTree();
        // Checked by value as well, since two readers that both gave up at the user's file would
        // agree with each other and still miss this key.
        EXPECT_EQ(pp::GetString("S", "b", ""), "2");
    }
}

// A key the user's file lacks is read from the company's file, then from the system
// folders' files (XDG_CONFIG_DIRS): their application files first, then their
// company files. Names merge across all of them.
TEST_F(ProfileFiles, FallbackFilesReadTheSame)
{
    const std::string sys = testenv::TempDir() + "/profile-system";
    // The empty entry between the two colons and the folder that does not exist are there on
    // purpose: neither may stop the search or change its order.
    const std::string dirs = sys + "/one:" + sys + "/two::" + sys + "/missing";
    const char* saved = std::getenv("XDG_CONFIG_DIRS");
    ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    NewNames();
    const std::string company = pp::Company(), app = "/" + company + "/Wendlow.conf", org = "/" + company + ".conf";
    // The key k is in all six files with a text that names its file, so the result tells which
    // file won. The other keys are spread out to show that groups and names are merged.
    const std::pair<std::string, std::string> files[] = {
        {pp::StorePath(), "[S]\nk=user-app\nua=1\n[Own]\nx=1\n"},
        {testenv::ConfigHome() + org, "[S]\nk=user-company\nuo=1\n[General]\ntop=1\n[Company]\ny=1\n"},
        {sys + "/one" + app, "[S]\nk=one-app\ns1a=1\n[S\\Deep]\nz=1\n"},
        {sys + "/one" + org, "[S]\nk=one-company\ns1o=1\nk2=one-company\n"},
        {sys + "/two" + app, "[S]\nk=two-app\ns2a=1\nk2=two-app\n"},
        {sys + "/two" + org, "[S]\nk=two-company\ns2o=1\nk3=two-company\n[Zed]\nz=@Invalid()\n"},
    };
    for (const auto& [file, bytes] : files)
        WriteFileIn(file, bytes);
    ExpectSameTree();
    EXPECT_EQ(pp::GetString("S", "k", ""), "user-app");
    // k2 is in the company file of the first folder and in the application file of the second.
    // That "two-app" wins shows that the kind of file counts before the order of the folders; k3,
    // found in a single company file, is reached last.
    EXPECT_EQ(pp::GetString("S", "k2", ""), "two-app");
    EXPECT_EQ(pp::GetString("S", "k3", ""), "two-company");
    // Without the user's files, the system folders' order decides.
    QFile::remove(QString::fromStdString(pp::StorePath()));
    QFile::remove(QString::fromStdString(testenv::ConfigHome() + org));
    NewNames();
    // Writes the system files again under the new company name: the path is cut around the old
    // name, so one/ProfileCase7-1/Wendlow.conf becomes one/ProfileCase7-2/Wendlow.conf. The two
    // files of the user do not start with the system folder and are left out.
    for (const auto& [file, bytes] : files)
        if (file.find(sys) == 0)
            WriteFileIn(file.substr(0, file.find(company)) + pp::Company() + file.substr(file.find(company) + company.size()), bytes);
    ExpectSameTree();
    EXPECT_EQ(pp::GetString("S", "k", ""), "one-app");
    if (saved)
        ::setenv("XDG_CONFIG_DIRS", saved, 1);
    else
        ::unsetenv("XDG_CONFIG_DIRS");
    QDir(QString::fromStdString(sys)).removeRecursively();
}

// The folders QSettings settles once per process, from XDG_CONFIG_HOME (relative to
// the working folder when relative; empty: HOME's .config; no HOME: "/") and
// XDG_CONFIG_DIRS: each in a process of its own, run from a folder of the test's.
TEST(ProfileFolders, FollowQSettingsRules)
{
    const std::string base = testenv::TempDir() + "/profile-folders";
    const std::string company = "FolderCase";
    QDir().mkpath(QString::fromStdString(base + "/work"));
    WriteFileIn(base + "/work/rel/" + company + "/App.conf", "[Rel]\na=1\n");
    WriteFileIn(base + "/work/sys/" + company + ".conf", "[SysRel]\na=1\n");
    WriteFileIn(base + "/home/.config/" + company + "/App.conf", "[Home]\na=1\n");
    // Each row is the environment for one run of the probe. The paths with doubled slashes, dots
    // and steps upwards lead to the same folders as the plain ones, so they test how a path is
    // cleaned up.
    const std::vector<std::vector<std::string>> envs = {
        {"XDG_CONFIG_HOME=" + base + "//home/./.config/../.config/"},
        {"XDG_CONFIG_HOME=", "HOME=" + base + "/home/"},
        {"XDG_CONFIG_HOME=", "HOME=" + base + "/x/../home"},
        {"XDG_CONFIG_HOME=", "HOME="},
        {"XDG_CONFIG_HOME=rel"},
        {"XDG_CONFIG_HOME=./x/../rel/"},
        {"XDG_CONFIG_HOME=rel", "XDG_CONFIG_DIRS=sys"},
        {"XDG_CONFIG_HOME=rel", "XDG_CONFIG_DIRS=:"},
        {"XDG_CONFIG_HOME=rel", "XDG_CONFIG_DIRS=" + base + "/none:./sys/"},
    };
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The relative entries, rel and sys, are found from the working folder, so it has to be the
    // one that holds them before a probe is started.
    ASSERT_EQ(::chdir((base + "/work").c_str()), 0);
    for (const auto& env : envs) {
        SCOPED_TRACE(testenv::Joined(env));
        e2e::Result r = e2e::RunProgram({WENDLOW_BINARY_DIR "/tests/platform/profile_probe/profile_probe", company, "App"}, -1, env);
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t line = r.out.find('\n');
        // The output is split after its first line end and both parts have to be equal: "x\nx\n"
        // passes, "x\ny\n" does not.
        EXPECT_EQ(r.out.substr(line + 1), r.out.substr(0, line + 1));
    }
    // Back to the old folder before the tree is removed, as the working folder lies inside it and
    // later tests expect the old one.
    ASSERT_EQ(::chdir(cwd), 0);
    QDir(QString::fromStdString(base)).removeRecursively();
}
