/*
 * Turns a static text into a link. PreSubclassWindow prepares text, font, cursor and tooltip once
 * the control has a window. After that the mouse, focus and key handlers keep the hover and
 * selected flags and call OpenTarget, which sets the opened flag on success. CtlColor turns these
 * flags into a text colour at the next paint, so a change of state shows only after a repaint.
 * FitToText shrinks or grows the window to its text, so that only the text itself reacts to the
 * mouse.
 */
#include "about/hyperlink.h"

#include "about/link_launch.h"
#include <algorithm>
#include <cmath>

#include "platform/accessible.h"
#include "platform/syscolor.h"

// A COLORREF holds its bytes as 0x00BBGGRR, so 0x00FF0000 is blue, 0x00808000 teal and 0x000000FF
// red.
const COLORREF CHyperLink::s_clrLink = 0x00FF0000;
const COLORREF CHyperLink::s_clrSelected = 0x00808000;
const COLORREF CHyperLink::s_clrOpened = 0x00808000;
const COLORREF CHyperLink::s_clrHover = 0x000000FF;
// Shared by all links and loaded by the first one that wants it.
HCURSOR CHyperLink::s_hHandCursor = nullptr;

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_SETCURSOR()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_KEYDOWN()
    ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CHyperLink::CHyperLink() = default;
CHyperLink::~CHyperLink() = default;

void CHyperLink::PreSubclassWindow()
{
    // Target and text stand in for each other: a link without a target opens its own text, and one
    // without text shows its target.
    if (m_strTarget.empty())
        m_strTarget = GetWindowText();
    if (GetWindowText().empty())
        SetWindowText(m_strTarget);

    // The link keeps the control's font and changes only the underline, in a copy held by
    // m_fontLink.
    if (CFont* font = GetFont()) {
        LOGFONT lf;
        font->GetLogFont(&lf);
        lf.lfUnderline = (m_dwLinkFlags & LINK_UNDERLINE) ? 1 : 0;
        if (m_fontLink.CreateFontIndirect(&lf))
            CStatic::SetFont(&m_fontLink, TRUE);
        FitToText();
    } else {
        // Without a font m_fontLink is never made, and FitToText would have nothing to measure
        // with.
        m_dwLinkFlags &= ~LINK_FIT_TEXT;
    }

    if (!(m_dwLinkFlags & LINK_NO_HAND_CURSOR))
        LoadHandCursor();

    m_tipCtrl.Create(this, 0);
    CRect rect;
    GetClientRect(&rect);
    // The rectangle was read after FitToText, so the tool covers the fitted size. Its number 1 is
    // the one SetTarget uses to replace the tip's text.
    m_tipCtrl.AddTool(this, m_strTarget, &rect, 1);
    platform::SetAccessibleLink(*this);

    CStatic::PreSubclassWindow();
}

void CHyperLink::SetTarget(const std::string& target)
{
    m_strTarget = target;
    // Before the control has a window only the string is kept, and PreSubclassWindow uses it
    // later. The visible text stays as it is in either case.
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        FitToText();
        m_tipCtrl.UpdateTipText(target, this, 1);
        ShowWindow(SW_SHOW);
    }
}

BOOL CHyperLink::ChangeLinkFlags(DWORD dwRemove, DWORD dwAdd, BOOL bApply)
{
    // A flag both removed and added is a contradiction: the call is refused and no flag changes.
    if (dwRemove & dwAdd)
        return FALSE;
    // The default flags are 0x15 (0x01, 0x04 and 0x10); adding LINK_HOVER_COLOUR, 0x02, gives
    // 0x17.
    m_dwLinkFlags = (m_dwLinkFlags & ~dwRemove) | dwAdd;
    if (!bApply || !m_hWnd)
        return TRUE;
    if (((dwAdd | dwRemove) & LINK_UNDERLINE) && GetFont()) {
        LOGFONT lf;
        GetFont()->GetLogFont(&lf);
        lf.lfUnderline = (m_dwLinkFlags & LINK_UNDERLINE) ? 1 : 0;
        // This font only carries the changed description: ApplyLinkFont builds its own from it, so
        // it may end with this block.
        CFont font;
        font.CreateFontIndirect(&lf);
        ApplyLinkFont(&font);
    }
    if (dwAdd & LINK_FIT_TEXT)
        FitToText();
    if (dwRemove & LINK_HOVER_COLOUR)
        Redraw();
    return TRUE;
}

void CHyperLink::ApplyLinkFont(CFont* pFont)
{
    ShowWindow(SW_HIDE);
    // The description is read before m_fontLink is deleted, so it would survive even if pFont were
    // m_fontLink itself.
    LOGFONT lf;
    pFont->GetLogFont(&lf);
    m_fontLink.DeleteObject();
    m_fontLink.CreateFontIndirect(&lf);
    CStatic::SetFont(&m_fontLink, TRUE);
    FitToText();
    ShowWindow(SW_SHOW);
}

void CHyperLink::FitToText()
{
    if (!(m_dwLinkFlags & LINK_FIT_TEXT) || !m_hWnd)
        return;
    CRect rcWnd, rcClient;
    GetWindowRect(&rcWnd);
    // MoveWindow expects the parent's coordinates for a child window, while GetWindowRect gives
    // the screen's.
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(&rcWnd);
    GetClientRect(&rcClient);
    // What the borders take; it is added back at the end so that the client area keeps room for
    // the whole text.
    LONG extraW = rcWnd.Width() - rcClient.Width();
    LONG extraH = rcWnd.Height() - rcClient.Height();

    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_fontLink);
    CSize extent = dc.GetTextExtent(GetWindowText());
    dc.SelectObject(old);

    DWORD style = GetStyle();
    CRect r = rcWnd;
    if (style & SS_CENTERIMAGE) {
        // Both edges move by half the difference, so the middle stays put: a height of 20 with
        // text 12 high gives 4, and the top goes down 4 and the bottom up 4.
        LONG d = (r.Height() - extent.cy) / 2;
        r.top += d;
        r.bottom -= d;
    } else {
        r.bottom = r.top + extent.cy;
    }
    if (style & SS_CENTER) {
        // For text wider than the control the difference is negative and the window grows: 100
        // wide with text of 140 gives -20, so each side moves out by 20.
        LONG d = (r.Width() - extent.cx) / 2;
        r.left += d;
        r.right -= d;
    } else if (style & SS_RIGHT) {
        r.left = r.right - extent.cx;
    } else {
        r.right = r.left + extent.cx;
    }
    MoveWindow(r.left, r.top, r.Width() + extraW, r.Height() + extraH, TRUE);
}

void CHyperLink::LoadHandCursor()
{
    // If loading fails the handle stays null, and the next link tries again.
    if (s_hHandCursor)
        return;
    // The desktop's pointing hand stands in for the help program's cursor.
    if (HCURSOR hand = LoadStandardCursor("hand"))
        s_hHandCursor = CopyIcon(hand);
}

void CHyperLink::OpenTarget()
{
    LONG result = OpenInBrowser(m_strTarget, SW_SHOW);
    // Values up to 32 are failure codes in the shell's convention. The link then keeps its
    // unopened colour.
    if (result <= 32) {
        MessageBeep(MB_ICONEXCLAMATION);
        ShowOpenError(result);
        return;
    }
    m_bOpened = TRUE;
    Redraw();
}

void CHyperLink::Redraw() { Invalidate(TRUE); }

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(COLORREF c)
{
    // Undoes the sRGB curve of one channel, so that the weighted sum runs from 0 for black to 1
    // for white.
    auto channel = [](BYTE v) {
        double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

double Contrast(COLORREF a, COLORREF b)
{
    // The order of the two colours does not matter. Equal colours give 1, and black with white
    // gives 1.05 / 0.05 = 21.
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kReadable = 4.5;
// Ours for dark backgrounds: light blue, purple and red.
constexpr COLORREF kLinkOnDark = RGB(138, 180, 248);
constexpr COLORREF kVisitedOnDark = RGB(200, 140, 250);
constexpr COLORREF kHoverOnDark = RGB(255, 128, 112);

// Dark: white text would stand out more than black.
bool IsDark(COLORREF background) { return Contrast(background, RGB(255, 255, 255)) > Contrast(background, 0); }

// The palette's colour when it reads on the background, else ours made light enough.
COLORREF Readable(COLORREF palette, COLORREF ours, COLORREF background)
{
    if (Contrast(palette, background) >= kReadable)
        return palette;
    COLORREF c = ours;
    // Each step goes a tenth further from our colour to white; step 1 turns (138, 180, 248) into
    // (149, 187, 248). Step 10 is white, which is enough on any dark background: its contrasts
    // with white and black multiply to 21, so the larger one, white's, is above 4.58.
    for (int step = 1; Contrast(c, background) < kReadable && step <= 10; ++step) {
        auto toWhite = [step](BYTE v) { return static_cast<BYTE>(v + (255 - v) * step / 10); };
        c = RGB(toWhite(GetRValue(ours)), toWhite(GetGValue(ours)), toWhite(GetBValue(ours)));
    }
    return c;
}

}  // namespace

// The classic colours on a light background; on a dark one (a dark theme) the
// palette's link colours, or light ones of ours, since blue on near-black is unreadable.
COLORREF CHyperLink::LinkColour(COLORREF classic, int state)
{
    // Read at every call, so a changed theme takes effect with the next paint.
    COLORREF background = GetSysColor(COLOR_BTNFACE);
    if (!IsDark(background))
        return classic;
    switch (state) {
    case 1: return Readable(kHoverOnDark, kHoverOnDark, background);  // palettes have no hover colour
    case 2: return Readable(GetSysColor(COLOR_LINKVISITED), kVisitedOnDark, background);
    default: return Readable(GetSysColor(COLOR_HOTLIGHT), kLinkOnDark, background);
    }
}

HBRUSH CHyperLink::CtlColor(CDC* pDC, UINT)
{
    // The order sets the priority: hover wins over selected, and selected over opened. Without
    // LINK_HOVER_COLOUR the mouse makes no difference here.
    if (m_bMouseOver && (m_dwLinkFlags & LINK_HOVER_COLOUR))
        pDC->SetTextColor(LinkColour(s_clrHover, 1));
    else if (m_bSelected && !(m_dwLinkFlags & LINK_NO_SELECTED_COLOUR))
        pDC->SetTextColor(LinkColour(s_clrSelected, 2));
    else if (m_bOpened)
        pDC->SetTextColor(LinkColour(s_clrOpened, 2));
    else
        pDC->SetTextColor(LinkColour(s_clrLink, 0));
    // No background behind the letters and an empty brush let the parent's background show
    // through.
    pDC->SetBkMode(TRANSPARENT);
    return GetStockObject(NULL_BRUSH);
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT)
{
    // FALSE leaves the cursor to the default handling.
    if (!s_hHandCursor)
        return FALSE;
    ::SetCursor(s_hHandCursor);
    return TRUE;
}

void CHyperLink::OnMouseMove(UINT, CPoint point)
{
    if (!m_bMouseOver) {
        m_bMouseOver = TRUE;
        Redraw();
        // With the capture held, moves outside the window still arrive here, and the test below
        // can notice that the mouse has left. Without it the hover colour would stay on.
        SetCapture();
        return;
    }
    CRect rect;
    GetClientRect(&rect);
    if (!rect.PtInRect(point)) {
        m_bMouseOver = FALSE;
        ReleaseCapture();
        Redraw();
    }
}

void CHyperLink::OnLButtonDown(UINT, CPoint)
{
    // Taking the focus runs OnSetFocus, which marks the link selected and repaints it.
    if (m_dwLinkFlags & LINK_FOCUS_ON_CLICK)
        SetFocus();
    if (m_dwLinkFlags & LINK_OPEN_ON_PRESS)
        OpenTarget();
    // Needed for links that take no focus on a click, since OnLButtonUp opens the target only when
    // this is set.
    m_bSelected = TRUE;
}

void CHyperLink::OnLButtonUp(UINT, CPoint)
{
    // With LINK_OPEN_ON_PRESS the press has already opened the target, so the release must not
    // open it again.
    if (m_bSelected && !(m_dwLinkFlags & LINK_OPEN_ON_PRESS))
        OpenTarget();
}

void CHyperLink::OnSetFocus(CWnd*)
{
    m_bSelected = TRUE;
    Redraw();
}

void CHyperLink::OnKillFocus(CWnd*)
{
    // The next mouse move then counts as a new entry and takes the capture again.
    m_bMouseOver = FALSE;
    m_bSelected = FALSE;
    Redraw();
}

void CHyperLink::OnKeyDown(UINT nChar, UINT, UINT)
{
    if (nChar == VK_SPACE)
        OpenTarget();
    else
        Default();
}

// A plain static control reports itself transparent to the mouse, and clicks would go to the
// parent; HTCLIENT brings them here.
LRESULT CHyperLink::OnNcHitTest(CPoint) { return HTCLIENT; }

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg)
{
    // The tooltip has to see the mouse messages before they are dispatched, to know when to
    // appear.
    m_tipCtrl.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}
