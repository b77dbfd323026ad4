// A blocking HTTP GET on the user-interface thread, in place of the Internet
// functions: the desktop's proxy settings, the user agent "Wendlow", no cache.
// While it waits it runs the "wait, repainting only" loop.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr std::size_t HTTP_READ_LIMIT = 64 * 1024;

struct HttpResult {
    bool ok = false;       // a whole reply came (any status), or the limit's worth of one; false: no
                           // connection, time-out, bad address, a reply cut short
    bool badRequest = false;  // the address could not be asked for at all (not http/https, no host)
    int status = 0;        // the reply's HTTP status, 0 without a whole reply
    std::string statusText;  // the reply's reason phrase ("Not Found"), when it gave one
    std::string body;      // the first bytes of the body, at most the limit, whatever its length says
    bool cutAtLimit = false;  // the body went on beyond the limit
    std::string error;     // why it failed, for diagnostics
};

// GET of an http:// or https:// address, following redirects that do not go from
// https to http. The whole exchange ends after nTimeoutMs.
HttpResult HttpGet(const std::string& url, int nTimeoutMs, std::size_t nReadLimit = HTTP_READ_LIMIT);

// POST of a form (application/x-www-form-urlencoded, already encoded) to an https://
// address only, for a token endpoint: the certificate's chain and name checked
// against the system's store and the files SSL_CERT_FILE and SSL_CERT_DIR name, no
// redirect followed. Whatever the body holds is not kept by the exchange.
HttpResult HttpPostForm(const std::string& url, const std::string& form, int nTimeoutMs,
                        std::size_t nReadLimit = HTTP_READ_LIMIT);

// Bytes as a form's value: unreserved characters as they are, the rest %XX.
std::string FormEncode(const std::string& value);

// The exchange itself lives in the module wendlow-http.so, loaded at the first
// request, so that a resident start maps neither Qt Network nor the libraries under
// it. Without the module a request fails, its reason in the result's error.
using HttpGetFunction = HttpResult (*)(const std::string& url, int nTimeoutMs, std::size_t nReadLimit);
using HttpPostFunction = HttpResult (*)(const std::string& url, const std::string& form, int nTimeoutMs,
                                        std::size_t nReadLimit);
struct HttpFunctions {
    HttpGetFunction get;
    HttpPostFunction post;
};
// A program that links the exchange itself (a test) hands it over here instead of
// the module; null goes back to the module.
void UseLinkedHttp(const HttpFunctions* functions);

}  // namespace platform

// The HTTP module's entry.
extern "C" const platform::HttpFunctions* WendlowHttpModule();
