#include "platform/http.h"

#include "platform/module.h"

namespace platform {
namespace {

HttpGetFunction g_linked = nullptr;

}  // namespace

void UseLinkedHttp(HttpGetFunction get) { g_linked = get; }

HttpResult HttpGet(const std::string& url, int nTimeoutMs, std::size_t nReadLimit)
{
    // Loaded once; a module that would not load is not tried again in this run.
    static std::string error;
    static HttpGetFunction loaded = [] {
        using Entry = HttpGetFunction (*)();
        auto entry = reinterpret_cast<Entry>(LoadProgramModule("wendlow-http.so", "WendlowHttpModule", error));
        return entry ? entry() : nullptr;
    }();
    HttpGetFunction get = g_linked ? g_linked : loaded;
    if (!get) {
        HttpResult result;
        result.error = "Wendlow cannot reach the network: " + error;
        return result;
    }
    return get(url, nTimeoutMs, nReadLimit);
}

}  // namespace platform
