// XDG Autostart: a desktop entry in $XDG_CONFIG_HOME/autostart (~/.config/autostart)
// starts its program when the user logs in.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform::autostart {

// The entry's full path, for the file name given ("wendlow.desktop").
std::string EntryPath(const std::string& fileName);
// The entry is there and not switched off (Hidden=true).
bool IsOn(const std::string& fileName);
// Writes the entry whole (the folder is made when missing), or removes it (none there
// is no failure). FALSE with the path and the system's reason in error.
BOOL Write(const std::string& fileName, const std::string& contents, std::string& error);
BOOL Remove(const std::string& fileName, std::string& error);

// This program's own absolute path, as a desktop entry's Exec line quotes it.
std::string ExecOfThisProgram();

}  // namespace platform::autostart
