#include <QCoreApplication>
#include <string>

#include "platform/console.h"
#include "platform/module.h"
#include "platform/msgbox.h"

namespace platform {
namespace {

QCoreApplication* LoadWindowedLayer(int& argc, char** argv)
{
    std::string error;
    using Start = QCoreApplication* (*)(int&, char**);
    auto start = reinterpret_cast<Start>(LoadProgramModule("wendlow-gui.so", "WendlowWindowedStart", error));
    if (!start) {
        AfxMessageBox("Wendlow cannot open its windows: " + error +
                      ". Reinstall Wendlow; until then it runs as on a machine without a desktop.");
        return nullptr;
    }
    return start(argc, argv);
}

// Qt keeps references to these for the life of the application object.
int g_argc = 1;
char* g_argv[] = {const_cast<char*>("wendlow"), nullptr};

}  // namespace

ApplicationHost::ApplicationHost(const char* argv0, bool bConsoleOnly)
{
    if (argv0)
        g_argv[0] = const_cast<char*>(argv0);
    if (!bConsoleOnly && DisplayAvailable())
        m_app.reset(LoadWindowedLayer(g_argc, g_argv));
    SetConsoleMode(!m_app);
}

void EnsureEventLoop()
{
    // Kept to the end of the process (and reachable): it goes after everything else.
    [[maybe_unused]] static QCoreApplication* app = nullptr;
    if (!QCoreApplication::instance())
        app = new QCoreApplication(g_argc, g_argv);
}

ApplicationHost::~ApplicationHost() = default;

}  // namespace platform
