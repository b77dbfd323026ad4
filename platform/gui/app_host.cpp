#include <QApplication>
#include <QCoreApplication>

#include "platform/console.h"
#include "platform/wnd.h"

namespace platform {

ApplicationHost::ApplicationHost(const char* argv0)
{
    // Qt keeps references to these for the life of the application object.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(argv0 ? argv0 : "wendlow"), nullptr};
    bool console = !DisplayAvailable();
    SetConsoleMode(console);
    if (console)
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    else {
        m_app = std::make_unique<QApplication>(argc, argv);
        InitGui();
    }
}

ApplicationHost::~ApplicationHost() = default;

}  // namespace platform
