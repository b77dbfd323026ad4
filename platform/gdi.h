// Fonts, the drawing context a control-colour request hands out, icons and cursors.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/window_types.h"

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;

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
    // Windows that still use the font lose it (and keep the toolkit's copy).
    BOOL DeleteObject();
    HFONT GetSafeHandle() const;
    // The object that made the handle.
    static CFont* FromHandle(HFONT h);

private:
    std::unique_ptr<HFONT__> m_hFont;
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

// Icons and cursors from res/; the application's resource module is implied.
HICON LoadIcon(UINT nIDResource);
HCURSOR LoadStandardCursor(const char* name);  // "hand", "arrow", "wait"
HICON CopyIcon(HICON hIcon);
BOOL DestroyIcon(HICON hIcon);
HINSTANCE AfxGetResourceHandle();

namespace platform {
// Font handles that exist now (tests follow what windows leave behind with it).
std::size_t LiveFontCount();
}  // namespace platform

namespace platform::gui {
// The font a window was last given; a font that is deleted is forgotten by every
// window, and a window's end forgets its font.
void SetWindowFont(HWND h, HFONT font);
HFONT WindowFont(HWND h);
}  // namespace platform::gui
