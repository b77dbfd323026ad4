// Where QSettings keeps the profile (its folders and their order), and what each of
// those files holds as it is now.
#pragma once

#include <string>
#include <vector>

#include "platform/core/profile_file.h"

namespace platform::profile {

// In the order QSettings reads them: the application's file and the company's in
// the user's folder ($XDG_CONFIG_HOME, or HOME's .config), then the application's
// files of the system folders ($XDG_CONFIG_DIRS, or /etc/xdg), then their company
// files. Named as QSettings names them (absolute, cleaned).
std::vector<std::string> StoreFiles(const std::string& company, const std::string& application);

// The file's keys now; none for a missing or unreadable file or a folder. The
// reference stays valid (its content changes with the file).
const FileKeys& KeysOf(const std::string& path);

}  // namespace platform::profile
