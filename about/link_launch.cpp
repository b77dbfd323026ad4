/*
 * Opens an address through the shell, with the registered HTML program as the second way. Results
 * follow the shell's convention throughout: above 32 is success, anything else a code that
 * ShowOpenError can put into words. If the fallback cannot be prepared, the caller gets the
 * shell's own code back; once a program start is tried, that result counts instead.
 */
#include "about/link_launch.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace {
// A default value read through the registry's 260-byte buffer.
constexpr std::size_t REG_VALUE_BUFFER = 260;
}  // namespace

LONG OpenInBrowser(const std::string& strUrl, int nShowCmd)
{
    UINT nResult = platform::ShellOpen(strUrl, nShowCmd);
    if (nResult > 32)
        return static_cast<LONG>(nResult);

    std::string strCommand;
    if (ReadClassesRootDefault(".htm", strCommand) != ERROR_SUCCESS)
        return static_cast<LONG>(nResult);
    // The string changes its role here: the default value of .htm names a file type, say htmlfile,
    // and with this suffix it becomes the key that holds the type's open command.
    strCommand += "\\shell\\open\\command";
    // Key and result are the same string, which works because ReadClassesRootDefault writes its
    // result only after the query is done.
    if (ReadClassesRootDefault(strCommand, strCommand) != ERROR_SUCCESS)
        return static_cast<LONG>(nResult);

    // The address is put into the words after they are split, so nothing in it can
    // add to the command.
    auto args = BrowserArguments(strCommand, strUrl);
    if (!args)
        return static_cast<LONG>(nResult);
    return static_cast<LONG>(platform::StartProgram(*args, nShowCmd));
}

LONG ReadClassesRootDefault(const std::string& strKey, std::string& strValue)
{
    // Reading into a local keeps strValue unchanged on an error and lets a caller pass one string
    // for both parameters.
    std::string strRead;
    LONG nError = platform::RegQueryClassesRootValue(strKey, strRead);
    if (nError != ERROR_SUCCESS)
        return nError;
    // A value that does not fit the buffer counts as missing.
    if (strRead.size() >= REG_VALUE_BUFFER)
        return ERROR_MORE_DATA;
    // At most 259 characters get this far, which leaves one place in the 260 for a closing NUL.
    strValue = strRead;
    return ERROR_SUCCESS;
}

std::optional<std::vector<std::string>> BrowserArguments(const std::string& strTemplate, const std::string& strUrl)
{
    std::vector<std::string> words;
    if (!platform::SplitExecLine(strTemplate, words))
        return std::nullopt;
    // One flag for all words: the words app and --url=%1 with address A become app and --url=A,
    // while app and -new get A as a third word.
    bool bPlaced = false;
    for (std::string& strWord : words) {
        // The result is built apart from the word being scanned, so a %1 inside the address itself
        // is not replaced again.
        std::string strOut;
        for (std::size_t i = 0; i < strWord.size(); ++i) {
            if (strWord.compare(i, 2, "%1") == 0) {
                strOut += strUrl;
                bPlaced = true;
                // Steps over the 1; the loop's own increment has only the percent sign to pass.
                ++i;
            } else
                strOut += strWord[i];
        }
        strWord = std::move(strOut);
    }
    if (!bPlaced)
        words.push_back(strUrl);
    return words;
}

void ShowOpenError(LONG nResult)
{
    std::string strText;
    // Codes without a text of their own, such as 7, go to the default and are shown as a number.
    switch (nResult) {
    case 0: strText = "The operating system is out\nof memory or resources."; break;
    case 2: strText = "The specified file was not found."; break;
    case 3: strText = "The specified path was not found."; break;
    case 5: strText = "The operating system denied\naccess to the specified file."; break;
    case 8: strText = "There was not enough memory to complete the operation."; break;
    case 11: strText = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: strText = "A sharing violation occurred. "; break;
    case 27: strText = "The filename association is\nincomplete or invalid."; break;
    case 28: strText = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: strText = "The DDE transaction failed."; break;
    case 30:
        strText = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
        break;
    case 31: strText = "There is no application associated\nwith the given filename extension."; break;
    case 32: strText = "The specified dynamic-link library was not found."; break;
    default: {
        // Enough for any int: the fixed words take 26 characters and the number at most 11.
        char szText[64];
        std::snprintf(szText, sizeof szText, "Unknown Error (%d) occurred.", static_cast<int>(nResult));
        strText = szText;
    }
    }
    AfxMessageBox("Can't open link:\n\n" + strText, MB_OK | MB_ICONEXCLAMATION);
}
