// Windows that go while their messages are handled, handles kept past a window's
// end, and what every dialog allocates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>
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

namespace {
class Counting : public CFrameWnd {
public:
    explicit Counting(int* count) : m_count(count) {}
    LRESULT OnPing(WPARAM, LPARAM)
    {
        ++*m_count;
        return 0;
    }
    int* m_count;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Counting, CFrameWnd)
    ON_MESSAGE(WM_USER + 7, OnPing)
END_MESSAGE_MAP()
}  // namespace

// A handle kept past its window's end names nothing: newer windows get other handles,
// and what was posted or sent to the old one is dropped.
TEST(WindowLifetime, AGoneWindowsHandleNeverReachesANewerWindow)
{
    int gone = 0, newer = 0;
    auto* old = new Counting(&gone);
    ASSERT_TRUE(old->Create(nullptr, "old"));
    HWND h = old->m_hWnd;
    EXPECT_TRUE(::PostMessage(h, WM_USER + 7));
    old->DestroyWindow();
    std::vector<Counting*> windows;
    for (int i = 0; i < 20; ++i) {
        windows.push_back(new Counting(&newer));
        ASSERT_TRUE(windows.back()->Create(nullptr, "newer"));
        EXPECT_NE(windows.back()->m_hWnd, h);
    }
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(::PostMessage(h, WM_USER + 7));
    ::SendMessage(h, WM_USER + 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(newer, 0);
    for (Counting* w : windows)
        w->DestroyWindow();
}

namespace {
class Prompt : public CDialog {
public:
    Prompt() : CDialog(140) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        fontSeen = GetDlgItem(1027)->GetFont() != nullptr;
        EndDialog(IDCANCEL);
        return TRUE;
    }
    bool fontSeen = false;
};
}  // namespace

// A dialog's font goes with the dialog: a resident program opens them without end.
TEST(WindowLifetime, ADialogLeavesNoFontBehind)
{
    {
        Prompt first;  // what the first dialog sets up once for all
        first.DoModal();
    }
    std::size_t before = platform::LiveFontCount();
    for (int i = 0; i < 3; ++i) {
        Prompt dlg;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(dlg.fontSeen);
    }
    EXPECT_EQ(platform::LiveFontCount(), before);
}

// A font that is deleted while windows use it is forgotten by them: no window hands
// out the gone handle, nor a newer font made in its place.
TEST(WindowLifetime, AFontThatGoesIsForgottenByItsWindows)
{
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "fonts"));
    LOGFONT lf;
    lf.lfFaceName = "DejaVu Sans";
    lf.lfHeight = -12;
    auto font = std::make_unique<CFont>();
    ASSERT_TRUE(font->CreateFontIndirect(&lf));
    frame->SetFont(font.get());
    EXPECT_EQ(frame->GetFont(), font.get());
    font.reset();
    EXPECT_EQ(frame->GetFont(), nullptr);
    EXPECT_EQ(frame->SendMessage(WM_GETFONT), 0);
    CFont newer;
    ASSERT_TRUE(newer.CreateFontIndirect(&lf));
    EXPECT_EQ(frame->GetFont(), nullptr);
    frame->DestroyWindow();
}
