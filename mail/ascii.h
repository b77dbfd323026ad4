// ASCII letters in one case, as SMTP keywords, header names and URI schemes compare:
// other bytes (UTF-8 among them) stay as they are, whatever the locale.
#pragma once

#include <string>

inline std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline std::string AsciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}
