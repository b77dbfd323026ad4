// The profile's reader on any file: it reads every key and value QSettings reads
// from the same bytes, or the check stops. Qt's binary forms ("@Variant(...)",
// "@DateTime(...)"), which the reader takes for no value, are left out.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/core/profile_file.h"

namespace {

namespace pp = platform::profile;

void Fail(const char* what, const QString& key)
{
    std::fprintf(stderr, "%s differs for key \"%s\"\n", what, key.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find("@Variant(") != std::string_view::npos || bytes.find("@DateTime(") != std::string_view::npos)
        return 0;
    // A new name each time: QSettings keeps what it read of a name in memory. The
    // folder goes when the run ends.
    static const struct Folder {
        QString path = QDir::tempPath() + "/wendlow-fuzz-profile-" + QString::number(getpid());
        Folder() { QDir().mkpath(path); }
        ~Folder() { QDir(path).removeRecursively(); }
    } folder;
    static int n = 0;
    const QString file = folder.path + "/" + QString::number(++n) + ".conf";
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), static_cast<qint64>(size)) != static_cast<qint64>(size))
            std::abort();
    }
    const pp::FileKeys ours = pp::ParseIni(bytes);
    {
        QSettings s(file, QSettings::IniFormat);
        const QStringList keys = s.allKeys();
        std::size_t listed = 0;
        for (const QString& key : keys) {
            const pp::Text k(reinterpret_cast<const char16_t*>(key.utf16()), static_cast<std::size_t>(key.size()));
            auto it = ours.find(k);
            if (it == ours.end())
                Fail("presence", key);
            ++listed;
            // A key a lookup cannot name ("" or "S/" from an empty key): present, no more.
            if (k.empty() || pp::NormalizedKey(k) != k)
                continue;
            const QVariant v = s.value(key);
            if (!v.isValid()) {
                if (it->second.kind != pp::FileValue::Invalid)
                    Fail("validity", key);
                continue;
            }
            if (it->second.kind == pp::FileValue::Invalid)
                Fail("validity", key);
            const std::string text = v.typeId() == QMetaType::QStringList
                                         ? v.toStringList().join(QStringLiteral(", ")).toStdString()
                                         : v.toString().toStdString();
            if (text != pp::StringOf(it->second))
                Fail("text", key);
            if (v.toString().toStdString() != pp::NumberTextOf(it->second))
                Fail("number text", key);
        }
        if (listed != ours.size())
            Fail("the number of keys", QString::number(ours.size()) + " against " + QString::number(listed));
    }
    QFile::remove(file);
    return 0;
}
