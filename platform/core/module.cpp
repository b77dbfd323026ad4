#include "platform/module.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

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

}  // namespace

void* LoadProgramModule(const std::string& file, const char* entry, std::string& error)
{
    std::string path = ProgramFolder() + "/" WENDLOW_MODULE_DIR "/" + file;
    // Bound lazily, as the program itself is: a start binds only what it calls.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    void* symbol = module ? ::dlsym(module, entry) : nullptr;
    if (!symbol) {
        const char* why = ::dlerror();
        error = why ? why : path + ": no " + entry;
    }
    return symbol;
}

}  // namespace platform
