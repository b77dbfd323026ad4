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

}  // namespace

ApplicationHost::ApplicationHost(const char* argv0, bool bConsoleOnly)
{
    // Qt keeps references to these for the life of the application object.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(argv0 ? argv0 : "wendlow"), nullptr};
    if (!bConsoleOnly && DisplayAvailable())
        m_app.reset(LoadWindowedLayer(argc, argv));
    SetConsoleMode(!m_app);
    if (!m_app)
        m_app = std::make_unique<QCoreApplication>(argc, argv);
}

ApplicationHost::~ApplicationHost() = default;

}  // namespace platform
