// Windows that go while their messages are handled, handles kept past a window's
// end, and what every dialog allocates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/winapp.h"
#include "platform/wnd.h"

namespace {

// A frame whose memory stays readable after delete, filled with a mark, so that a
// write into the deleted object shows in any build.
struct Block {
    unsigned char* p = nullptr;
    std::size_t n = 0;
};
Block g_block;

class MarkedFrame : public CFrameWnd {
public:
    static void* operator new(std::size_t n)
    {
        g_block = {static_cast<unsigned char*>(::operator new(n)), n};
        return g_block.p;
    }
    static void operator delete(void* p, std::size_t n) { std::memset(p, 0xDD, n); }
};

bool StillMarked()
{
    for (std::size_t i = 0; i < g_block.n; ++i)
        if (g_block.p[i] != 0xDD)
            return false;
    return true;
}

class ExitApp : public CWinApp {};

}  // namespace

// Closing deletes the frame inside the handler; nothing may touch it after that.
TEST(WindowLifetime, NothingTouchesAWindowThatItsHandlerDeleted)
{
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
    };
    for (const Case& c : {Case{"close box", WM_CLOSE, 0}, Case{"Exit command", WM_COMMAND, ID_APP_EXIT}}) {
        SCOPED_TRACE(c.what);
        ExitApp app;
        auto* f = new MarkedFrame;
        ASSERT_TRUE(f->Create(nullptr, "Wendlow"));
        app.m_pMainWnd = f;
        HWND h = f->m_hWnd;
        f->SendMessage(c.message, c.wParam);
        EXPECT_FALSE(IsWindow(h));
        EXPECT_TRUE(StillMarked());
        ::operator delete(g_block.p);
        g_block = {};
    }
}
