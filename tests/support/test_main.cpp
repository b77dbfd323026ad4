// Shared main of the test programs.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/profile_writer.h"
#include "res/profile.h"

#ifdef WENDLOW_TEST_GUI
#include <QApplication>

#include "platform/http.h"
#include "platform/wnd.h"
#include "res/register.h"
#else
#include <QCoreApplication>
#endif

namespace testenv {
void InitTempHome(const std::string& dir);
void QtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& msg);
}  // namespace testenv

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A child that ended early (or never started) makes a write into its pipe fail
    // with EPIPE, which the test reports, instead of killing the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // A fixed locale, so that no test depends on the machine's (and the programs the
    // tests start get it too); a test that wants another sets it itself.
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Each test program gets its own HOME and profile folder.
    QTemporaryDir home(QDir::tempPath() + "/wendlow-test-XXXXXX");
    std::string dir = home.path().toStdString();
    QDir().mkpath(home.path() + "/config");
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    testenv::InitTempHome(dir);
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    qInstallMessageHandler(testenv::QtMessageHandler);
    // The program's profile, as the program names it; a test program whose own
    // application object has named another keeps that.
    if (platform::profile::Company().empty())
        platform::profile::SetCompany(PROFILE_COMPANY);
    if (platform::profile::Application().empty())
        platform::profile::SetApplication(PROFILE_APPLICATION);
    // Test programs lie where the program's modules are not: the writer is linked in.
    platform::profile::UseLinkedWriter(WendlowProfileWriter());
#ifdef WENDLOW_TEST_GUI
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Likewise the update check's HTTP exchange.
    platform::UseLinkedHttp(WendlowHttpModule());
    RegisterWendlowResources();
    platform::InitGui();
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
