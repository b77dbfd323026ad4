// Windows, dialogs and controls: the stand-in for the framework's window classes.
//
// A window is a toolkit widget with a handle (HWND). A CWnd object attached to it
// receives its messages through its message table; messages nobody handles get the
// toolkit's own behaviour. Handles of dialog controls exist as soon as the dialog's
// window does; GetDlgItem gives the attached object, or a plain CWnd for the handle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cmdtarget.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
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
    CPoint() = default;
    CPoint(LONG px, LONG py) : x(px), y(py) {}
    bool operator==(const CPoint&) const = default;
};
using POINT = CPoint;

struct CRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) : left(l), top(t), right(r), bottom(b) {}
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

// Data exchange between a dialog's controls and its members.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);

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

// The hidden main window and other frames. A frame deletes itself when its window goes.
class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;
    static const CRect rectDefault;
    BOOL Create(const char* lpszClassName, const char* lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const CRect& rect = rectDefault, CWnd* pParentWnd = nullptr, const char* lpszMenuName = nullptr,
                DWORD dwExStyle = 0, void* pContext = nullptr);
    // Own table, then the application object's.
    BOOL OnCmdMsg(UINT nID, int nCode) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    DECLARE_MESSAGE_MAP()
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modal run; IDOK, IDCANCEL or what EndDialog gave; -1 when the template is missing.
    virtual INT_PTR DoModal();
    // Modeless window from the template.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void EndDialog(int nResult);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    friend class CPropertySheet;
    int m_nModalResult = -1;
    bool m_bInModal = false;
    DECLARE_MESSAGE_MAP()
};

class CStatic : public CWnd {
public:
    HICON SetIcon(HICON hIcon);
};

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
};

class CEdit : public CWnd {
public:
    void SetSel(int nStart, int nEnd, BOOL bNoScroll = FALSE);
    void GetSel(int& nStart, int& nEnd) const;
    void ReplaceSel(const std::string& text);
    // The grey hint an empty field shows.
    BOOL SetCueBanner(const std::string& text);
};

// Fonts and the drawing context a control-colour request hands out.
struct LOGFONT {
    std::string lfFaceName;
    int lfHeight = 0;   // pixels (negative: character height)
    int lfWeight = 400;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    double pointSize = 0;  // the toolkit's size, kept so copies are exact
};

class CFont {
public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    BOOL CreateFontIndirect(const LOGFONT* lf);
    int GetLogFont(LOGFONT* lf) const;
    BOOL DeleteObject();
    HFONT GetSafeHandle() const;
    static CFont* FromHandle(HFONT h);

private:
    HFONT m_hFont = nullptr;
};

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
HBRUSH GetStockObject(int which);

struct CSize {
    LONG cx = 0, cy = 0;
};

class CDC {
public:
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return m_text; }
    int SetBkMode(int mode);
    int GetBkMode() const { return m_bkMode; }
    CFont* SelectObject(CFont* pFont);
    // Extent of the text in the selected font.
    CSize GetTextExtent(const std::string& text) const;

    COLORREF m_text = 0;
    int m_bkMode = OPAQUE;
    CFont* m_pFont = nullptr;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
};

// Popup menus loaded from res/.
class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    BOOL LoadMenu(UINT nIDResource);
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemID(int nPos) const;
    int GetMenuItemCount() const;
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE);
    // Returns when the menu closes; a chosen item is posted to pWnd as WM_COMMAND.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    HMENU m_hMenu = nullptr;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    void Build(const std::vector<platform::MenuItemTemplate>& items, bool popup);
};
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;

namespace platform {
// Sets up the windowed layer once a QApplication exists: real message boxes, the
// repaint-only wait and posted messages.
void InitGui();
// Dialog units to pixels for a dialog's font (as the classic dialog manager computes).
// Every dialog gets the one sans-serif family, so only the size counts.
struct DialogBaseUnits {
    int cxChar = 0;
    int cyChar = 0;
};
DialogBaseUnits BaseUnitsFor(int pointSize);
}  // namespace platform

// Message-table entries for the typed handlers of windows.
namespace afx {
template <class T, int (T::*F)(LPCREATESTRUCT)>
LRESULT OnCreateThunk(CCmdTarget* p, WPARAM, LPARAM l)
{
    return (static_cast<T*>(p)->*F)(reinterpret_cast<LPCREATESTRUCT>(l));
}
template <class T, void (T::*F)(UINT, int, int)>
LRESULT OnSizeThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), LOWORD(static_cast<std::uintptr_t>(l)), HIWORD(static_cast<std::uintptr_t>(l)));
    return 0;
}
template <class T, void (T::*F)(UINT, CPoint)>
LRESULT OnMouseThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    auto x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(l)));
    auto y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(l)));
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), CPoint(x, y));
    return 0;
}
template <class T, BOOL (T::*F)(CWnd*, UINT, UINT)>
LRESULT OnSetCursorThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    return (static_cast<T*>(p)->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(w)), LOWORD(static_cast<std::uintptr_t>(l)),
                                    HIWORD(static_cast<std::uintptr_t>(l)));
}
template <class T, void (T::*F)(CWnd*)>
LRESULT OnFocusThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    (static_cast<T*>(p)->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(w)));
    return 0;
}
template <class T, void (T::*F)(UINT, UINT, UINT)>
LRESULT OnKeyThunk(CCmdTarget* p, WPARAM w, LPARAM l)
{
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), LOWORD(static_cast<std::uintptr_t>(l)), HIWORD(static_cast<std::uintptr_t>(l)));
    return 0;
}
template <class T, LRESULT (T::*F)(CPoint)>
LRESULT OnNcHitTestThunk(CCmdTarget* p, WPARAM, LPARAM l)
{
    auto x = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(l)));
    auto y = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(l)));
    return (static_cast<T*>(p)->*F)(CPoint(x, y));
}
template <class T, HBRUSH (T::*F)(CDC*, UINT)>
LRESULT CtlColorThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    return reinterpret_cast<LRESULT>((static_cast<T*>(p)->*F)(reinterpret_cast<CDC*>(w), 0));
}
template <class T, void (T::*F)()>
LRESULT VoidThunk(CCmdTarget* p, WPARAM, LPARAM)
{
    (static_cast<T*>(p)->*F)();
    return 0;
}
}  // namespace afx

#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, nullptr, &afx::OnCreateThunk<ThisClass, &ThisClass::OnCreate>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, nullptr, &afx::VoidThunk<ThisClass, &ThisClass::OnDestroy>},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, nullptr, &afx::OnSizeThunk<ThisClass, &ThisClass::OnSize>},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, 0, nullptr, &afx::OnMouseThunk<ThisClass, &ThisClass::OnMouseMove>},
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, 0, 0, nullptr, &afx::OnMouseThunk<ThisClass, &ThisClass::OnLButtonDown>},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, 0, nullptr, &afx::OnMouseThunk<ThisClass, &ThisClass::OnLButtonUp>},
#define ON_WM_SETCURSOR() {WM_SETCURSOR, 0, 0, 0, nullptr, &afx::OnSetCursorThunk<ThisClass, &ThisClass::OnSetCursor>},
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, 0, 0, nullptr, &afx::OnFocusThunk<ThisClass, &ThisClass::OnSetFocus>},
#define ON_WM_KILLFOCUS() {WM_KILLFOCUS, 0, 0, 0, nullptr, &afx::OnFocusThunk<ThisClass, &ThisClass::OnKillFocus>},
#define ON_WM_KEYDOWN() {WM_KEYDOWN, 0, 0, 0, nullptr, &afx::OnKeyThunk<ThisClass, &ThisClass::OnKeyDown>},
#define ON_WM_NCHITTEST() {WM_NCHITTEST, 0, 0, 0, nullptr, &afx::OnNcHitTestThunk<ThisClass, &ThisClass::OnNcHitTest>},
// The parent's colour request, handed back to the control: HBRUSH CtlColor(CDC*, UINT).
#define ON_WM_CTLCOLOR_REFLECT() \
    {WM_REFLECT_BASE + WM_CTLCOLORSTATIC, 0, 0, 0, nullptr, &afx::CtlColorThunk<ThisClass, &ThisClass::CtlColor>},
// A control's notification, handled by the control itself (the parent does not see it).
#define ON_CONTROL_REFLECT(code, memberFxn) \
    {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0xFFFF, nullptr, &afx::CommandThunk<ThisClass, &ThisClass::memberFxn>},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx::CommandThunk<ThisClass, &ThisClass::memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
