// Windows: the handle types, CWnd and the functions that address windows by handle.
//
// A window is a toolkit widget with a handle (HWND). A CWnd object attached to it
// receives its messages through its message table; messages nobody handles get the
// toolkit's own behaviour. Handles of dialog controls exist as soon as the dialog's
// window does; GetDlgItem gives the attached object, or a plain CWnd for the handle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cmdtarget.h"
#include "platform/msgbox.h"
#include "platform/style.h"

class QWidget;
class CWnd;
class CFont;
class CDC;

struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HMENU__;
using HMENU = HMENU__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using INT_PTR = std::intptr_t;

struct CPoint {
    LONG x = 0, y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(LONG px, LONG py) : x(px), y(py) {}
    bool operator==(const CPoint&) const = default;
};
using POINT = CPoint;

struct CRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(LONG l, LONG t, LONG r, LONG b) : left(l), top(t), right(r), bottom(b) {}
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    BOOL PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    CPoint TopLeft() const { return {left, top}; }
    bool operator==(const CRect&) const = default;
};
using RECT = CRect;
using LPRECT = CRect*;
using LPCRECT = const CRect*;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct CREATESTRUCT {
    HWND hwndParent = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    const char* lpszName = nullptr;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Notification codes.
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_SETFOCUS = 3;
constexpr UINT CBN_KILLFOCUS = 4;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT CBN_EDITUPDATE = 6;
constexpr UINT CBN_DROPDOWN = 7;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;

// Virtual keys.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;

// Hit-test codes and icons.
constexpr LRESULT HTCLIENT = 1;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Check states.
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

constexpr int CB_ERR = -1;

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object attached to a handle (a plain CWnd for an unattached control).
    static CWnd* FromHandle(HWND hWnd);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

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
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();

    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    // Characters, not bytes.
    int GetWindowTextLength() const;

    BOOL ShowWindow(int nCmdShow);
    void UpdateWindow();
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    int GetDlgItemText(int nID, std::string& text) const;
    void SetDlgItemText(int nID, const std::string& text);
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;

    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* GetParent() const;
    BOOL SetForegroundWindow();
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Window rectangle in screen coordinates; client rectangle from (0, 0).
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ScreenToClient(CPoint* p) const;
    void ClientToScreen(CPoint* p) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) { MoveWindow(lpRect->left, lpRect->top, lpRect->Width(), lpRect->Height(), bRepaint); }
    void CenterWindow();
    void Invalidate(BOOL bErase = TRUE);

    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    CFont* GetFont() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

    // The toolkit widget behind the handle (for the platform layer and tests).
    QWidget* GetWidget() const;

protected:
    DECLARE_MESSAGE_MAP()
};

// Messages addressed by handle.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL IsWindow(HWND hWnd);
// Sends the message to every top-level window of the program.
void BroadcastToTopLevelWindows(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// A number for the name, the same for every call with that name (from 0xC000 on).
UINT RegisterWindowMessage(const char* name);

BOOL GetCursorPos(CPoint* p);
HCURSOR SetCursor(HCURSOR hCursor);
BOOL ReleaseCapture();
void MessageBeep(UINT type);

// Icons and cursors from res/; the application's resource module is implied.
HICON LoadIcon(UINT nIDResource);
HCURSOR LoadStandardCursor(const char* name);  // "hand", "arrow", "wait"
HICON CopyIcon(HICON hIcon);
BOOL DestroyIcon(HICON hIcon);
HINSTANCE AfxGetResourceHandle();

namespace platform {
// Sets up the windowed layer once a QApplication exists: real message boxes, the
// repaint-only wait and posted messages.
void InitGui();
}  // namespace platform
