// Opening an address in the user's browser (or whatever the desktop opens it
// with), and telling the user why a link could not be opened.
#pragma once

#include <string>

#include "platform/types.h"

// Opens the address through the shell; when the shell refuses, starts the
// program registered for HTML files with the address. Greater than 32: opened;
// otherwise the shell's or the loader's failure code. Shows nothing itself.
LONG OpenInBrowser(const std::string& strUrl, int nShowCmd);

// Reads the default value of a key of the file-type registry into strValue.
// 0, or the registry's error code with strValue unchanged.
LONG ReadClassesRootDefault(const std::string& strKey, std::string& strValue);

// The fallback's command line: the template cut at its placeholder ("%1" in
// quotes, else %1), then a blank and the address.
std::string BuildBrowserCommand(const std::string& strTemplate, const std::string& strUrl);

// "Can't open link:" and the text for a failure code, in a warning box.
void ShowOpenError(LONG nResult);
