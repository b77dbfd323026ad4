#include "platform/resources.h"

#include <cstring>

namespace platform {
namespace {
const ResourceFile* g_files = nullptr;
std::size_t g_count = 0;
}  // namespace

void RegisterResources(const ResourceFile* files, std::size_t count)
{
    g_files = files;
    g_count = count;
}

const ResourceFile* FindResourceFile(const char* type, int id)
{
    for (std::size_t i = 0; i < g_count; ++i)
        if (std::strcmp(g_files[i].type, type) == 0 && g_files[i].id == id)
            return &g_files[i];
    return nullptr;
}

std::string LoadStringResource(UINT id)
{
    // The string table lives in the script; until it is read, the title is known.
    if (id == AFX_IDS_APP_TITLE)
        return "Wendlow";
    return {};
}

}  // namespace platform
