// Windows: CWnd and the functions that address windows by handle.
//
// A window is a toolkit widget with a handle (HWND). A CWnd object attached to it
// receives its messages through its message table; messages nobody handles get the
// toolkit's own behaviour. Handles of dialog controls exist as soon as the dialog's
// window does; GetDlgItem gives the attached object, or a plain CWnd for the handle.
#pragma once

#include <string>

#include "platform/cmdtarget.h"
#include "platform/gdi.h"
#include "platform/gui/handles.h"
#include "platform/msgbox.h"
#include "platform/style.h"
#include "platform/window_types.h"

class QWidget;

// Messages addressed by handle.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL IsWindow(HWND hWnd);
// Sends the message to every top-level window of the program.
void BroadcastToTopLevelWindows(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

using UINT_PTR = std::uintptr_t;
// WM_TIMER (wParam: the timer's id) reaches the window every nElapse milliseconds,
// from the event loop and never inside a wait, until KillTimer or the window's end.
// Setting an id that runs already starts its interval anew. Returns the id, or 0.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse);
BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent);

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object attached to a handle (a plain CWnd for an unattached control).
    static CWnd* FromHandle(HWND hWnd);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessage(m_hWnd, message, wParam, lParam); }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse) { return ::SetTimer(m_hWnd, nIDEvent, nElapse); }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

    // The message's way through the object: table first, then the default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled (for handlers that pass it on).
    LRESULT Default();
    // WM_COMMAND: reflected to the control first, then the command table.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A parent offers a control its own notifications; TRUE when the control took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Offered every keyboard and mouse message bound for this window or its children.
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}

    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const { return platform::gui::WndText(m_hWnd); }
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    // Characters, not bytes.
    int GetWindowTextLength() const;

    BOOL ShowWindow(int nCmdShow) { return platform::gui::WndShow(m_hWnd, nCmdShow); }
    void UpdateWindow() { platform::gui::WndUpdate(m_hWnd); }
    BOOL IsWindowVisible() const { return platform::gui::WndIsVisible(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return platform::gui::WndEnable(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return platform::gui::WndIsEnabled(m_hWnd); }

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const { return platform::gui::WndId(m_hWnd); }
    int GetDlgItemText(int nID, std::string& text) const;
    void SetDlgItemText(int nID, const std::string& text);
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;

    CWnd* SetFocus();
    static CWnd* GetFocus() { return FromHandle(platform::gui::WndFocused()); }
    CWnd* GetParent() const { return FromHandle(platform::gui::WndParent(m_hWnd)); }
    BOOL SetForegroundWindow() { return platform::gui::WndToFront(m_hWnd); }
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Window rectangle in screen coordinates; client rectangle from (0, 0).
    void GetWindowRect(LPRECT lpRect) const { *lpRect = platform::gui::WndRect(m_hWnd); }
    void GetClientRect(LPRECT lpRect) const { *lpRect = platform::gui::WndClientRect(m_hWnd); }
    void ScreenToClient(LPRECT lpRect) const { *lpRect = platform::gui::WndScreenToClient(m_hWnd, *lpRect); }
    void ScreenToClient(CPoint* p) const { *p = platform::gui::WndScreenToClient(m_hWnd, *p); }
    void ClientToScreen(CPoint* p) const { *p = platform::gui::WndClientToScreen(m_hWnd, *p); }
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE)
    {
        platform::gui::WndMove(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) { MoveWindow(lpRect->left, lpRect->top, lpRect->Width(), lpRect->Height(), bRepaint); }
    void CenterWindow() { platform::gui::WndCenter(m_hWnd); }
    void Invalidate(BOOL = TRUE) { platform::gui::WndUpdate(m_hWnd); }

    DWORD GetStyle() const { return platform::gui::WndStyle(m_hWnd); }
    DWORD GetExStyle() const { return platform::gui::WndExStyle(m_hWnd); }
    CFont* GetFont() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE)
    {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->GetSafeHandle() : nullptr), bRedraw);
    }
    HICON SetIcon(HICON hIcon, BOOL bBigIcon)
    {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
    }

    // The toolkit widget behind the handle (for the platform layer and tests).
    QWidget* GetWidget() const { return platform::gui::WndWidget(m_hWnd); }

protected:
    DECLARE_MESSAGE_MAP()
};

// A drawing context with the window's font.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd)
    {
        if (pWnd)
            m_pFont = pWnd->GetFont();
    }
};

BOOL GetCursorPos(CPoint* p);
HCURSOR SetCursor(HCURSOR hCursor);
BOOL ReleaseCapture();
void MessageBeep(UINT type);

namespace platform {
// Sets up the windowed layer once a QApplication exists: real message boxes, the
// repaint-only wait and posted messages.
void InitGui();
}  // namespace platform

namespace platform::gui {
// Destroys the window and its children; their objects are detached (PostNcDestroy).
void DestroyHandle(HWND h);
// The object attached to a live window, or null.
CWnd* AttachedTo(HWND h);
}  // namespace platform::gui
