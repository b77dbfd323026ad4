#include <cstdlib>
#include <xcb/xcb.h>

#include "platform/console.h"

namespace platform {

bool DisplayAvailable()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // Takes well under a millisecond; failing here is what a GUI application would
    // otherwise abort on.
    xcb_connection_t* c = xcb_connect(display, nullptr);
    bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    return ok;
}

}  // namespace platform
