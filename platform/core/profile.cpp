#include "platform/profile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/msgbox.h"

#include "platform/wait.h"

namespace platform::profile {
namespace {

// Function-local, so that the application object, a global itself, may set them
// before this file's globals would be made. The program names them.
std::string& CompanyName()
{
    static std::string name;
    return name;
}
std::string& ApplicationName()
{
    static std::string name;
    return name;
}

// The settings object of the outermost live Batch, if any.
std::unique_ptr<QSettings> g_batch;
int g_batchDepth = 0;
WriteObserver g_observer = nullptr;

void Observe(const std::string& section, const std::string& key)
{
    if (g_observer)
        g_observer(section, key);
}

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

QString KeyOf(const std::string& section, const std::string& key)
{
    QString g = GroupOf(section);
    QString k = QString::fromStdString(key);
    return g.isEmpty() ? k : g + QLatin1Char('/') + k;
}

// A writer killed between making its lock file and writing its process id into it
// leaves the lock empty, and Qt would wait such a lock out for 30 s. A live writer
// fills its lock at once, so one still empty a second after it was made is stale.
void ClearEmptyLock(const QString& store)
{
    const QString path = store + QStringLiteral(".lock");
    auto empty = [&] {
        QFileInfo lock(path);
        return lock.exists() && lock.size() == 0;
    };
    if (!empty())
        return;
    qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
    if (age < 1000 && WaitUntil([&] { return !empty(); }, static_cast<int>(1000 - age)))
        return;
    QFile::remove(path);
}

std::unique_ptr<QSettings> Open()
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QString::fromStdString(CompanyName()),
                                         QString::fromStdString(ApplicationName()));
    ClearEmptyLock(s->fileName());
    return s;
}

// Runs f on the batch's settings or on a freshly opened one, which is written out
// (atomically, by QSettings) when it goes.
template <typename F>
auto With(F f)
{
    if (g_batch)
        return f(*g_batch);
    auto s = Open();
    return f(*s);
}

// Why the file cannot be written: QSettings tells only that it could not. Tried as
// its own save would go (a new file beside it, then the file itself), so the answer
// holds for root as for a user.
std::string WriteFailureReason(const std::string& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    std::string probe = file.substr(0, file.rfind('/') + 1) + ".wendlow-probe-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::strerror(errno);
    int err = 0;
    // Room for a profile of some size; a full disk refuses it.
    const std::string bytes(64 * 1024, '\n');
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
        err = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(probe.c_str());
    if (err == 0 && ::access(file.c_str(), F_OK) == 0) {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            err = errno;
        else
            ::close(fd);
    }
    return err ? std::strerror(err) : "the file could not be written";
}

// Strings whose write failed, by key, for the rest of the run.
std::map<QString, std::string>& Unsaved()
{
    static std::map<QString, std::string> values;
    return values;
}

// A failed write is told once, at the end of the write or of its batch, whatever
// the number of values in it; the user's action goes on without it.
bool Flush(QSettings& s)
{
    s.sync();
    if (s.status() == QSettings::NoError)
        return true;
    std::string file = s.fileName().toStdString();
    AfxMessageBox("Wendlow could not save its settings in " + file + ": " + WriteFailureReason(file) + ".",
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
}

}  // namespace

void SetCompany(const std::string& company) { CompanyName() = company; }
void SetApplication(const std::string& application) { ApplicationName() = application; }
std::string Company() { return CompanyName(); }
std::string Application() { return ApplicationName(); }

std::string GetString(const std::string& section, const std::string& key, const std::string& def)
{
    return With([&](QSettings& s) {
        QString k = KeyOf(section, key);
        QVariant v = s.value(k);
        if (!v.isValid()) {
            auto unsaved = Unsaved().find(k);
            return unsaved != Unsaved().end() ? unsaved->second : def;
        }
        // A hand-written value with an unquoted comma reads back as a list.
        if (v.typeId() == QMetaType::QStringList)
            return v.toStringList().join(QStringLiteral(", ")).toStdString();
        return v.toString().toStdString();
    });
}

int GetInt(const std::string& section, const std::string& key, int def)
{
    return With([&](QSettings& s) {
        QVariant v = s.value(KeyOf(section, key));
        if (!v.isValid())
            return def;
        bool ok = false;
        // A 32-bit value: read as unsigned too, so 0xFFFFFFFF comes back as -1.
        qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return def;
        return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
    });
}

bool WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Observe(section, key);
    return With([&](QSettings& s) {
        QString k = KeyOf(section, key);
        s.setValue(k, QString::fromStdString(value));
        if (g_batch)
            return true;
        bool ok = Flush(s);
        // An answer the file would not take (the Post Server's) still serves this run.
        if (ok)
            Unsaved().erase(k);
        else
            Unsaved()[k] = value;
        return ok;
    });
}

bool WriteInt(const std::string& section, const std::string& key, int value)
{
    Observe(section, key);
    return With([&](QSettings& s) {
        s.setValue(KeyOf(section, key), value);
        return g_batch ? true : Flush(s);
    });
}

Batch::Batch()
{
    if (g_batchDepth++ == 0)
        g_batch = Open();
}

Batch::~Batch()
{
    if (--g_batchDepth == 0) {
        Flush(*g_batch);
        g_batch.reset();
    }
}

void SetWriteObserverForTesting(WriteObserver observer) { g_observer = observer; }

std::string StorePath()
{
    return Open()->fileName().toStdString();
}

bool KeyExists(const std::string& path)
{
    QString g = GroupOf(path);
    if (g.isEmpty())
        return true;
    return With([&](QSettings& s) {
        s.beginGroup(g);
        bool any = !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
        s.endGroup();
        return any;
    });
}

std::vector<std::string> SubKeys(const std::string& path)
{
    return With([&](QSettings& s) {
        s.beginGroup(GroupOf(path));
        std::vector<std::string> out;
        for (const QString& k : s.childGroups())
            out.push_back(k.toStdString());
        s.endGroup();
        return out;
    });
}

std::vector<std::string> Values(const std::string& path)
{
    return With([&](QSettings& s) {
        s.beginGroup(GroupOf(path));
        std::vector<std::string> out;
        for (const QString& k : s.childKeys())
            out.push_back(k.toStdString());
        s.endGroup();
        return out;
    });
}

bool RemoveKey(const std::string& path)
{
    QString g = GroupOf(path);
    return With([&](QSettings& s) {
        s.beginGroup(g);
        bool hasSub = !s.childGroups().isEmpty();
        s.endGroup();
        if (hasSub)
            return false;
        s.remove(g);
        return g_batch ? true : Flush(s);
    });
}

bool RemoveValue(const std::string& path, const std::string& name)
{
    QString k = KeyOf(path, name);
    return With([&](QSettings& s) {
        if (!s.contains(k))
            return false;
        s.remove(k);
        return g_batch ? true : Flush(s);
    });
}

}  // namespace platform::profile
