/*
 * Routes message boxes to the one live capture, which stores each and then runs the test's
 * callback.
 */
#include "tests/support/message_boxes.h"

#include <cstdlib>

#include "platform/msgbox.h"

namespace testenv {
namespace {
// The handler is a static function without an object, so it finds the capture here.
MessageBoxCapture* g_current = nullptr;
}

MessageBoxCapture::MessageBoxCapture(std::function<void(const Box&)> onBox) : m_onBox(std::move(onBox))
{
    if (g_current)
        std::abort();  // a second capture would steal the first one's boxes
    g_current = this;
    platform::SetMessageBoxHandler(&Record);
}

MessageBoxCapture::~MessageBoxCapture()
{
    // Unhooked first, because Record uses g_current without checking it.
    platform::SetMessageBoxHandler(nullptr);
    g_current = nullptr;
}

int MessageBoxCapture::Record(const std::string& text, UINT type)
{
    g_current->boxes.push_back({text, type});
    if (g_current->m_onBox)
        g_current->m_onBox(g_current->boxes.back());
    return IDOK;
}

}  // namespace testenv
