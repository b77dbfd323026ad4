/*
 * Keeps one table of embedded files and answers look-ups in it by type and id. The scripts among
 * them are parsed together on the first look-up that needs them and then kept; registering a new
 * table drops them, and with them the templates that pointers may still refer to.
 */
#include "platform/resources.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {
namespace {
const ResourceFile* g_files = nullptr;
std::size_t g_count = 0;
std::unique_ptr<std::vector<ResourceScript>> g_scripts;
}  // namespace

void RegisterResources(const ResourceFile* files, std::size_t count)
{
    // Only the pointer is stored, so the array must outlive the look-ups.
    g_files = files;
    g_count = count;
    g_scripts.reset();
}

std::vector<const ResourceFile*> FindResourceFiles(const char* type, int id)
{
    std::vector<const ResourceFile*> out;
    for (std::size_t i = 0; i < g_count; ++i)
        if (std::strcmp(g_files[i].type, type) == 0 && g_files[i].id == id)
            out.push_back(&g_files[i]);
    return out;
}

namespace detail {
const std::vector<ResourceScript>& Scripts()
{
    if (!g_scripts) {
        g_scripts = std::make_unique<std::vector<ResourceScript>>();
        for (std::size_t i = 0; i < g_count; ++i) {
            if (std::strcmp(g_files[i].type, "RC") != 0)
                continue;
            std::string text(reinterpret_cast<const char*>(g_files[i].data), g_files[i].size);
            ResourceScript s = ParseResourceScript(text);
            if (!s.error.empty())
                std::fprintf(stderr, "wendlow: resource script %s: %s\n", g_files[i].name, s.error.c_str());
            // A script with an error is kept too, with what was read before the fault.
            g_scripts->push_back(std::move(s));
        }
    }
    return *g_scripts;
}
}  // namespace detail

std::string LoadStringResource(UINT id)
{
    for (const auto& s : detail::Scripts())
        for (const auto& [n, text] : s.strings)
            if (n == id)
                return text;
    // A script's own title wins, as this is reached only when no string matched.
    if (id == AFX_IDS_APP_TITLE)
        return "Wendlow";
    return {};
}

}  // namespace platform
