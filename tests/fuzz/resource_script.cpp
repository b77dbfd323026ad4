// The resource-script reader on any text: it either reads the script or names the
// line it stopped at; it never crashes, throws or reads outside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::ResourceScript script = platform::ParseResourceScript(text);
    if (!script.error.empty() && script.error.find("line") == std::string::npos) {
        std::fprintf(stderr, "error without a line: %s\n", script.error.c_str());
        std::abort();
    }
    return 0;
}
