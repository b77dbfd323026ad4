// Opening an address in the user's browser (or whatever the desktop opens it
// with), and telling the user why a link could not be opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

// Opens the address through the shell; when the shell refuses, starts the
// program registered for HTML files with the address. Greater than 32: opened;
// otherwise the shell's or the loader's failure code. Shows nothing itself.
LONG OpenInBrowser(const std::string& strUrl, int nShowCmd);

// Reads the default value of a key of the file-type registry into strValue.
// 0, or the registry's error code with strValue unchanged.
LONG ReadClassesRootDefault(const std::string& strKey, std::string& strValue);

// The fallback's words: the template split as a desktop entry's Exec line, each
// %1 replaced by the address where it stands, so the address stays inside its one
// word; without a %1 the address is the last word. Nothing when a quote is open.
std::optional<std::vector<std::string>> BrowserArguments(const std::string& strTemplate, const std::string& strUrl);

// "Can't open link:" and the text for a failure code, in a warning box.
void ShowOpenError(LONG nResult);
