/*
 * Builds the addresses on the maker's site and asks for the version file, turning the reply into a
 * ReleaseCheck. The addresses share MakerSiteUrl, so one override moves them together.
 * FetchRelease takes a host and path already separated by SplitUpdateUrl and puts the site's
 * scheme back in front; ReleaseCheckFailure words the result for the user.
 */
#include "about/update_fetch.h"

#include <climits>
#include <cstdlib>

#include "platform/http.h"

std::string MakerSiteUrl()
{
    const char* pszSite = std::getenv("WENDLOW_MAKER_URL");
    std::string strSite = pszSite && *pszSite ? pszSite : "https://" WENDLOW_MAKER_HOST;
    // The callers append a path that starts with "/", so a slash left here would be doubled.
    while (!strSite.empty() && strSite.back() == '/')
        strSite.pop_back();
    return strSite;
}

std::string VersionFileUrl() { return MakerSiteUrl() + "/wendlow.ver"; }
std::string DownloadUrl() { return MakerSiteUrl() + "/progs/wendlow.zip"; }
std::string HelpPageUrl() { return MakerSiteUrl() + "/help.htm"; }

void SplitUpdateUrl(const std::string& strUrl, std::string& strHost, std::string& strPath)
{
    if (strUrl.empty())
        return;
    std::size_t nScheme = strUrl.find("://");
    std::string strRest = nScheme == std::string::npos ? strUrl : strUrl.substr(nScheme + 3);
    std::size_t nSlash = strRest.find('/');
    if (nSlash == std::string::npos) {
        strHost = strRest;
        return;
    }
    strHost = strRest.substr(0, nSlash);
    strPath = strRest.substr(nSlash);
}

int ParseReleaseNumber(const std::string& strText)
{
    long nValue = std::strtol(strText.c_str(), nullptr, 10);
    // Where long is wider than int, a plain cast would wrap: 4294967297 would become 1, but is
    // held at INT_MAX.
    if (nValue > INT_MAX)
        return INT_MAX;
    if (nValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(nValue);
}

ReleaseCheck FetchRelease(const std::string& strHost, const std::string& strPath, int nTimeoutMs)
{
    ReleaseCheck check;
    // SplitUpdateUrl drops the scheme, so it is read from the site again; an http override is thus
    // not asked over https.
    std::string strSite = MakerSiteUrl();
    std::size_t nScheme = strSite.find("://");
    std::string strScheme = nScheme == std::string::npos ? "https" : strSite.substr(0, nScheme);
    check.strUrl = strScheme + "://" + strHost + strPath;
    platform::HttpResult reply = platform::HttpGet(check.strUrl, nTimeoutMs);
    check.bRequestFailed = reply.badRequest ? TRUE : FALSE;
    check.nStatus = reply.status;
    // An error page is no version file, even one that starts with a number.
    if (reply.ok && reply.status == 200)
        check.nRelease = ParseReleaseNumber(reply.body);
    // The first reason that applies is kept, from the network to the content; after a usable
    // number the text stays empty.
    if (!reply.ok)
        check.strReason = reply.error.empty() ? "no reply" : reply.error;
    else if (reply.status != 200)
        check.strReason = "HTTP status " + std::to_string(reply.status) +
                          (reply.statusText.empty() ? "" : " (" + reply.statusText + ")");
    else if (check.nRelease == 0)
        check.strReason = "the version file holds no release number";
    return check;
}

std::string ReleaseCheckFailure(const ReleaseCheck& check)
{
    return "Asked " + check.strUrl + ": " + (check.strReason.empty() ? "no reply" : check.strReason) + ".";
}
