// A value or a name as the profile's file spells it, read as QSettings reads it: key
// escapes ("\" for "/", "%XX", "%UXXXX"), quotes, C escapes, continued lines, an
// unquoted comma making a list, and the "@" forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/profile_text.h"

namespace platform::profile {

struct FileValue {
    enum Kind {
        Invalid,  // "@Invalid()" and forms that decode to nothing: present, yet no value
        String,
        List,     // an unquoted comma: the items
        Bytes,    // "@ByteArray(...)": read back as UTF-8
        Opaque,   // a value of another type ("@Rect(...)", a list with an "@" item): reads as ""
    };
    Kind kind = String;
    std::vector<Text> items;  // one for String and Bytes, the items of a List
};

// A key or group name, appended to result.
void AppendUnescapedKey(std::string_view raw, Text& result);
// What follows a key's "=".
FileValue ParseValue(std::string_view raw);

// What a string read gives for the value, and what an integer read parses.
std::string StringOf(const FileValue& value);
std::string NumberTextOf(const FileValue& value);

}  // namespace platform::profile
