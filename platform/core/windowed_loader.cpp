/*
 * Chooses between windows and the console at start-up. The host's constructor loads the GUI module
 * if a display is available and console-only was not asked for; the module's start function
 * returns the end function, which the destructor calls. Without an end function the program runs
 * in console mode.
 */
#include <string>

#include "platform/console.h"
#include "platform/module.h"
#include "platform/msgbox.h"

namespace platform {
namespace {

EndWindowedApplication LoadWindowedLayer()
{
    std::string error;
    using Start = EndWindowedApplication (*)(int&, char**);
    auto start = reinterpret_cast<Start>(LoadProgramModule("wendlow-gui.so", "WendlowWindowedStart", error));
    if (!start) {
        AfxMessageBox("Wendlow cannot open its windows: " + error +
                      ". Reinstall Wendlow; until then it runs as on a machine without a desktop.");
        return nullptr;
    }
    return start(QtArgc(), QtArgv());
}

// Static, because QApplication needs argc and argv to stay valid for its whole life.
int g_argc = 1;
char* g_argv[] = {const_cast<char*>("wendlow"), nullptr};

}  // namespace

int& QtArgc() { return g_argc; }
char** QtArgv() { return g_argv; }

ApplicationHost::ApplicationHost(const char* argv0, bool bConsoleOnly)
{
    if (argv0)
        g_argv[0] = const_cast<char*>(argv0);
    if (!bConsoleOnly && DisplayAvailable())
        m_end = LoadWindowedLayer();
    SetConsoleMode(!m_end);
}

ApplicationHost::~ApplicationHost()
{
    if (m_end)
        m_end();
}

}  // namespace platform
