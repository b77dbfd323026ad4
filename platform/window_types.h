// What messages and windows are made of: the window handle, points and rectangles,
// the message record, and the codes messages carry.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Supplies the Win32-style names that window code is written against: opaque handles, small value
// types for geometry, the message record, and the numeric codes that messages carry. The handle
// structs are only declared here, so a handle can be passed and compared but not looked into, and
// each has its own type, so a menu handle cannot be passed where a window handle is wanted. Points
// and rectangles start at zero and compare field by field.
struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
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
    // The right edge is exclusive, so no 1 is added: left 10 and right 30 give 20. Swapped edges
    // give a negative width, since nothing here normalises them.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    // Left and top belong to the rectangle, right and bottom do not: 0, 0, 10, 10 contains (9, 9)
    // but not (10, 9). Neighbours that share an edge therefore never both claim a point, and an
    // empty rectangle contains none.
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

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;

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

// Negative, so it cannot be taken for an item index, which counts from zero.
constexpr int CB_ERR = -1;
