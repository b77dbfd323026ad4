#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::autostart {

namespace {
QString PathOf(const std::string& fileName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           QString::fromStdString(fileName);
}
}  // namespace

std::string EntryPath(const std::string& fileName) { return PathOf(fileName).toStdString(); }

bool IsOn(const std::string& fileName)
{
    QFile f(PathOf(fileName));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        QByteArray line = f.readLine().trimmed();
        if (line == "Hidden=true")
            return false;
    }
    return true;
}

BOOL Write(const std::string& fileName, const std::string& contents, std::string& error)
{
    QString path = PathOf(fileName);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        error = QFileInfo(path).path().toStdString() + ": the folder cannot be made";
        return FALSE;
    }
    // Whole or not at all: a session that starts meanwhile reads the old or the new.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents.data(), static_cast<qint64>(contents.size())) < 0 ||
        !f.commit()) {
        error = path.toStdString() + ": " + f.errorString().toStdString();
        return FALSE;
    }
    return TRUE;
}

BOOL Remove(const std::string& fileName, std::string& error)
{
    std::string path = EntryPath(fileName);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return FALSE;
    }
    return TRUE;
}

std::string ExecOfThisProgram()
{
    std::string path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toStdString();
    // Desktop entries quote an argument that holds a reserved character, and escape
    // the quote, backquote, dollar and backslash inside; a per cent sign is doubled.
    bool plain = path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
    std::string exec;
    for (char c : path) {
        if (c == '%')
            exec += "%%";
        else if (!plain && c == '\\')
            exec += "\\\\\\\\";  // escaped for the quoting, and that again for the string
        else if (!plain && (c == '"' || c == '`' || c == '$'))
            exec += std::string("\\\\") + c;
        else
            exec += c;
    }
    return plain ? exec : "\"" + exec + "\"";
}

}  // namespace platform::autostart
