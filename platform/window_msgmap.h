// Message-table entries for the typed handlers of windows (ON_WM_CREATE, ...,
// ON_BN_CLICKED), beside the generic ones of platform/cmdtarget.h.
#pragma once

#include <cstdint>

#include "platform/window.h"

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
template <class T, void (T::*F)(UINT_PTR)>
LRESULT OnTimerThunk(CCmdTarget* p, WPARAM w, LPARAM)
{
    (static_cast<T*>(p)->*F)(static_cast<UINT_PTR>(w));
    return 0;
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
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, nullptr, &afx::OnTimerThunk<ThisClass, &ThisClass::OnTimer>},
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
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
