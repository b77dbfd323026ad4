// profile_probe COMPANY APPLICATION: the file QSettings would keep the profile in and
// the profile's, and the top-level groups each reads, one line each.
#include <QSettings>
#include <QStringList>
#include <cstdio>

#include "platform/profile.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    platform::profile::SetCompany(argv[1]);
    platform::profile::SetApplication(argv[2]);
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, argv[1], argv[2]);
    std::printf("%s %s\n", qPrintable(s.fileName()), qPrintable(s.childGroups().join(u',')));
    std::string groups;
    for (const std::string& g : platform::profile::SubKeys(""))
        groups += (groups.empty() ? "" : ",") + g;
    std::printf("%s %s\n", platform::profile::StorePath().c_str(), groups.c_str());
    return 0;
}
