// Resource data: the program's resource script (dialog templates, menus, string
// table) and binary resources (icons, the animation clip), registered by res/.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

constexpr UINT AFX_IDS_APP_TITLE = 57344;

namespace platform {

struct ResourceFile {
    const char* type;  // "RC" (the script), "ICON", "AVI"
    int id;            // resource number; 0 for the script
    const unsigned char* data;
    std::size_t size;
};

void RegisterResources(const ResourceFile* files, std::size_t count);
const ResourceFile* FindResourceFile(const char* type, int id);

// Text of a string-table entry; empty when there is none.
std::string LoadStringResource(UINT id);

}  // namespace platform
