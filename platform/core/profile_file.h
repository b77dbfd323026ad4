// The profile's INI files, read without Qt exactly as QSettings (Qt 6, native
// format on Linux) reads them: sections (a section named twice is one), comments,
// lines continued by quotes or "\", and the names and values of profile_value.h.
#pragma once

#include <map>
#include <string_view>

#include "platform/core/profile_value.h"

namespace platform::profile {

// Keys as QSettings names them ("Group/key"; top-level keys without a group).
using FileKeys = std::map<Text, FileValue>;

// The keys and values of a file's bytes.
FileKeys ParseIni(std::string_view data);

// QSettings' form of a key: no empty parts, no slash at either end.
Text NormalizedKey(const Text& key);

}  // namespace platform::profile
