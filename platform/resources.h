// Resource data: resource scripts (dialog templates, menus, string table) and binary
// resources (icons, the animation clip), registered by res/ at start.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

constexpr UINT AFX_IDS_APP_TITLE = 57344;

namespace platform {

struct ResourceFile {
    const char* type;  // "RC" (a script), "ICON", "AVI"
    int id;            // resource number (a script's is its index)
    const unsigned char* data;
    std::size_t size;
    const char* name;  // path below res/, e.g. "icon/133-16.png"
};

void RegisterResources(const ResourceFile* files, std::size_t count);
// Every file of that type and number (an icon has one per size).
std::vector<const ResourceFile*> FindResourceFiles(const char* type, int id);

// Text of a string-table entry; empty when there is none.
std::string LoadStringResource(UINT id);

// Dialog template: positions and sizes in dialog units.
struct DialogItemTemplate {
    std::string kind;       // "static", "icon", "edit", "button", "combobox", or a class name
    std::string className;  // the window class the script names ("SysAnimate32", "Static", ...)
    std::string text;
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string caption;
    int fontSize = 8;
    std::string fontName;
    std::vector<DialogItemTemplate> items;
};

struct MenuItemTemplate {
    std::string text;
    UINT id = 0;
    bool separator = false;
    std::vector<MenuItemTemplate> children;  // a popup when not empty
    bool popup = false;
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items;
};

const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);

// Parses one script; errors name the line. Used by the lookups above and by tests.
struct ResourceScript {
    std::vector<DialogTemplate> dialogs;
    std::vector<MenuTemplate> menus;
    std::vector<std::pair<UINT, std::string>> strings;
    std::string error;  // empty when the script was read whole
};
ResourceScript ParseResourceScript(const std::string& text);

}  // namespace platform
