// The update check's exchange with the maker's web server, apart from its dialogs.
#pragma once

#include <string>

#include "platform/types.h"

// The release number of this build (shown as version 1.47): the last number of the
// project's version.
constexpr int THIS_RELEASE = WENDLOW_RELEASE;
// How long the whole exchange may take, as the Internet library's own limits would.
constexpr int UPDATE_TIMEOUT_MS = 30000;

// The maker's web site: "https://" and the build's WENDLOW_MAKER_HOST. The
// environment variable WENDLOW_MAKER_URL (a scheme and host, e.g.
// "http://127.0.0.1:8080") takes its place, so tests and a staging server can be
// used; it is not a setting for users.
std::string MakerSiteUrl();
std::string VersionFileUrl();  // the site and "/wendlow.ver"
std::string DownloadUrl();     // the site and "/progs/wendlow.zip"
std::string HelpPageUrl();     // the site and "/help.htm"

// Host and path of an address: the host runs from after the scheme's "://" to
// the first "/", which starts the path. Without a "/" the path is left as it
// was; an empty address changes nothing.
void SplitUpdateUrl(const std::string& strUrl, std::string& strHost, std::string& strPath);

// The number a version file starts with, read as the C library reads a decimal
// number (leading blanks and a sign allowed); 0 when there is none.
int ParseReleaseNumber(const std::string& strText);

struct ReleaseCheck {
    int nRelease = 0;             // the version file's number; 0: the check failed
    int nStatus = 0;              // the reply's HTTP status; 0 without a reply
    BOOL bRequestFailed = FALSE;  // the address could not be asked for at all
    std::string strUrl;           // the address asked
    std::string strReason;        // why the check failed: the HTTP status or the network's error
};

// The line that follows a failed check's message: the reason and the address asked.
std::string ReleaseCheckFailure(const ReleaseCheck& check);

// Asks the maker's server (the site's scheme, strHost, strPath) for the version
// file. Only a reply with status 200 counts, and only its first 64 KiB are read.
ReleaseCheck FetchRelease(const std::string& strHost, const std::string& strPath,
                          int nTimeoutMs = UPDATE_TIMEOUT_MS);
