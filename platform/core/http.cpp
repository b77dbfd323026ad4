/*
 * Hands HTTP requests to a table of functions that a LazyModule supplies. When no table can be
 * had, the caller gets an ordinary HttpResult with the reason in its error, so there is one kind
 * of failure to handle. FormEncode needs no module and prepares single values for a form or query.
 */
#include "platform/http.h"

#include "platform/module.h"

namespace platform {
namespace {

LazyModule<const HttpFunctions*>& Module()
{
    static LazyModule<const HttpFunctions*> module{"wendlow-http.so", "WendlowHttpModule"};
    return module;
}

HttpResult Unreachable(const std::string& error)
{
    HttpResult result;
    result.error = "Wendlow cannot reach the network: " + error;
    return result;
}

}  // namespace

void UseLinkedHttp(const HttpFunctions* functions) { Module().UseLinked(functions); }

HttpResult HttpGet(const std::string& url, int nTimeoutMs, std::size_t nReadLimit)
{
    std::string error;
    const HttpFunctions* f = Module().Get(error);
    return f ? f->get(url, nTimeoutMs, nReadLimit) : Unreachable(error);
}

HttpResult HttpPostForm(const std::string& url, const std::string& form, int nTimeoutMs, std::size_t nReadLimit)
{
    std::string error;
    const HttpFunctions* f = Module().Get(error);
    return f ? f->post(url, form, nTimeoutMs, nReadLimit) : Unreachable(error);
}

std::string FormEncode(const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes above 127 do not turn negative and index hex out of range. A space
    // gives %20, and the two UTF-8 bytes of an e acute give %C3%A9.
    for (unsigned char c : value) {
        bool bPlain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
        if (bPlain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
