/*
 * Replays a list of profile changes onto one QSettings store, and hands callers that routine
 * through a constant function table.
 */
#include <QSettings>
#include <QString>

#include "platform/profile_writer.h"

namespace {

bool Apply(const std::string& company, const std::string& application,
           const std::vector<platform::profile::Change>& changes)
{
    using platform::profile::Change;
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(company),
                QString::fromStdString(application));
    // List order counts: removing "History" and then setting "History/To" keeps the new value,
    // while the reverse order loses it.
    for (const Change& c : changes) {
        const QString key = QString::fromStdString(c.key);
        switch (c.kind) {
        case Change::SetString:
            s.setValue(key, QString::fromStdString(c.text));
            break;
        case Change::SetInt:
            s.setValue(key, c.number);
            break;
        case Change::Remove:
            s.remove(key);
            break;
        }
    }
    // Status is read only after sync(), which does the writing; earlier it would miss a failed
    // save.
    s.sync();
    return s.status() == QSettings::NoError;
}

const platform::profile::Writer kWriter{Apply};

}  // namespace

extern "C" const platform::profile::Writer* WendlowProfileWriter()
{
    return &kWriter;
}
