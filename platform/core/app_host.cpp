#include <QCoreApplication>
#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/msgbox.h"

namespace platform {
namespace {

std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string s(path, static_cast<std::size_t>(n));
    return s.substr(0, s.rfind('/'));
}

// The windowed layer is a module of its own, so that a console start maps no GUI
// library. It lies at the same place relative to the program in the build tree as
// once installed.
QCoreApplication* LoadWindowedModule(int& argc, char** argv)
{
    std::string path = ProgramFolder() + "/" WENDLOW_MODULE_PATH;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Start = QCoreApplication* (*)(int&, char**);
    Start start = module ? reinterpret_cast<Start>(::dlsym(module, "WendlowWindowedStart")) : nullptr;
    if (!start) {
        const char* why = ::dlerror();
        AfxMessageBox("Wendlow cannot open its windows: " + std::string(why ? why : path) +
                      ". Reinstall Wendlow; until then it runs as on a machine without a desktop.");
        return nullptr;
    }
    return start(argc, argv);
}

}  // namespace

ApplicationHost::ApplicationHost(const char* argv0)
{
    // Qt keeps references to these for the life of the application object.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(argv0 ? argv0 : "wendlow"), nullptr};
    if (DisplayAvailable())
        m_app.reset(LoadWindowedModule(argc, argv));
    SetConsoleMode(!m_app);
    if (!m_app)
        m_app = std::make_unique<QCoreApplication>(argc, argv);
}

ApplicationHost::~ApplicationHost() = default;

}  // namespace platform
