// The profile's INI files, read without Qt exactly as QSettings (Qt 6, native
// format on Linux) reads them: its key escapes, quoting, lists, "@" forms, comments
// and its UTF-8 decoding, so a file written by the program or by hand reads the same.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

// Text as the file's reader holds it: UTF-16, as QSettings does, so that escapes,
// surrogates and the order of names come out as they do there.
using Text = std::u16string;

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

// Keys as QSettings names them ("Group/key"; top-level keys without a group).
using FileKeys = std::map<Text, FileValue>;

// The keys and values of a file's bytes.
FileKeys ParseIni(std::string_view data);

// The conversions of QString::fromUtf8 and QString::toUtf8 (invalid bytes become
// U+FFFD one by one, a lone surrogate becomes "?").
Text FromUtf8(std::string_view utf8);
std::string ToUtf8(const Text& text);

// What a string read gives for the value, and what an integer read parses.
std::string StringOf(const FileValue& value);
std::string NumberTextOf(const FileValue& value);

// QSettings' form of a key: no empty parts, no slash at either end.
Text NormalizedKey(const Text& key);

}  // namespace platform::profile
