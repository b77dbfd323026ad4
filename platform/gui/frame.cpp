// Frames: top-level windows of the program, such as the hidden main window. A frame
// deletes itself when its window goes; closing the main one ends the program.
#include "platform/frame.h"

#include <QCoreApplication>
#include <QWidget>

#include "platform/gui/event_bridge.h"
#include "platform/gui/records.h"
#include "platform/winapp.h"

using namespace platform::gui;

namespace {
// Ends the application's message loop if it runs.
void QuitMainLoop()
{
    if (platform::MainLoopRunning())
        QCoreApplication::exit(0);
}
}  // namespace

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd()
{
    if (m_hWnd) {
        HWND h = m_hWnd;
        if (WindowRecord* r = RecordOf(h))
            r->pWnd = nullptr;
        m_hWnd = nullptr;
        DestroyHandle(h);
    }
}

BOOL CFrameWnd::Create(const char*, const char* lpszWindowName, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                       const char*, DWORD dwExStyle, void*)
{
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(QStringLiteral("frame"));
    w->setWindowTitle(QString::fromUtf8(lpszWindowName ? lpszWindowName : ""));
    w->setAttribute(Qt::WA_DontShowOnScreen);
    HWND h = CreateRecord(pParentWnd ? pParentWnd->m_hWnd : nullptr, 0, dwStyle & ~WS_VISIBLE, "frame");
    AttachWidget(h, w);
    RecordOf(h)->exStyle = dwExStyle;
    RecordOf(h)->pWnd = this;
    m_hWnd = h;
    CREATESTRUCT cs;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.Width();
    cs.cy = rect.Height();
    cs.style = dwStyle;
    cs.lpszName = lpszWindowName;
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // Creation refused: the window goes (and a frame with it).
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT) { return 0; }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode) : FALSE;
}

LRESULT CFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        CWinApp* app = AfxGetApp();
        bool main = app && app->m_pMainWnd == this;
        DestroyWindow();
        if (main) {
            app->m_pMainWnd = nullptr;
            QuitMainLoop();
        }
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CFrameWnd::PostNcDestroy() { delete this; }
