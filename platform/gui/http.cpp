/*
 * Fetches a URL through a function from a lazily obtained module or one handed over by
 * UseLinkedHttp; when neither yields a function, the caller gets a result whose error text says
 * why.
 */
#include "platform/http.h"

#include "platform/module.h"

namespace platform {
namespace {

LazyModule<HttpGetFunction>& Module()
{
    static LazyModule<HttpGetFunction> module{"wendlow-http.so", "WendlowHttpModule"};
    return module;
}

}  // namespace

void UseLinkedHttp(HttpGetFunction get) { Module().UseLinked(get); }

HttpResult HttpGet(const std::string& url, int nTimeoutMs, std::size_t nReadLimit)
{
    std::string error;
    HttpGetFunction get = Module().Get(error);
    if (!get) {
        HttpResult result;
        result.error = "Wendlow cannot reach the network: " + error;
        return result;
    }
    return get(url, nTimeoutMs, nReadLimit);
}

}  // namespace platform
