// A static text that behaves as a link: link colours, underline, hand cursor,
// a tooltip with its target, and opening on click or on the space bar.
#pragma once

#include <string>

#include "platform/tooltip.h"
#include "platform/wnd.h"

class CHyperLink : public CStatic {
public:
    static constexpr DWORD LINK_UNDERLINE = 0x01;
    static constexpr DWORD LINK_HOVER_COLOUR = 0x02;
    static constexpr DWORD LINK_FIT_TEXT = 0x04;
    static constexpr DWORD LINK_OPEN_ON_PRESS = 0x08;
    static constexpr DWORD LINK_FOCUS_ON_CLICK = 0x10;
    static constexpr DWORD LINK_NO_HAND_CURSOR = 0x20;
    static constexpr DWORD LINK_NO_SELECTED_COLOUR = 0x40;

    static const COLORREF s_clrLink;
    static const COLORREF s_clrSelected;
    static const COLORREF s_clrOpened;
    static const COLORREF s_clrHover;
    static HCURSOR s_hHandCursor;

    CHyperLink();
    ~CHyperLink() override;

    void SetTarget(const std::string& target);
    const std::string& GetTarget() const { return m_strTarget; }
    BOOL ChangeLinkFlags(DWORD dwRemove, DWORD dwAdd, BOOL bApply);
    DWORD GetLinkFlags() const { return m_dwLinkFlags; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // State, for the owner and for tests.
    BOOL IsSelected() const { return m_bSelected; }
    BOOL IsMouseOver() const { return m_bMouseOver; }
    BOOL IsOpened() const { return m_bOpened; }
    const CToolTipCtrl& GetToolTip() const { return m_tipCtrl; }

protected:
    void PreSubclassWindow() override;

    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnNcHitTest(CPoint point);

    // The colour of a state (0 link, 1 hover, 2 selected or opened) on this desktop.
    static COLORREF LinkColour(COLORREF classic, int state);
    void ApplyLinkFont(CFont* pFont);
    void FitToText();
    static void LoadHandCursor();
    void OpenTarget();
    void Redraw();

    BOOL m_bSelected = FALSE;
    BOOL m_bMouseOver = FALSE;
    BOOL m_bOpened = FALSE;
    DWORD m_dwLinkFlags = LINK_UNDERLINE | LINK_FIT_TEXT | LINK_FOCUS_ON_CLICK;
    std::string m_strTarget;
    CFont m_fontLink;
    CToolTipCtrl m_tipCtrl;

    DECLARE_MESSAGE_MAP()
};
