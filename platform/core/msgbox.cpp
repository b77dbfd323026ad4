/*
 * Passes message boxes to the installed handler. Without one the text goes to stderr, and a yes/no
 * question is answered No, anything else OK.
 */
#include "platform/msgbox.h"

#include <cstdio>

namespace platform {
namespace {
MessageBoxHandler g_handler = nullptr;
}
void SetMessageBoxHandler(MessageBoxHandler handler) { g_handler = handler; }
}  // namespace platform

int AfxMessageBox(const std::string& text, UINT nType, UINT)
{
    if (platform::g_handler)
        return platform::g_handler(text, nType);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return (nType & 0xF) == MB_YESNO ? IDNO : IDOK;
}
