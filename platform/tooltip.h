// A tooltip control with tools: shows a tool's text while the pointer rests on it.
#pragma once

#include <memory>
#include <string>

#include "platform/window.h"

class CToolTipCtrl {
public:
    CToolTipCtrl();
    ~CToolTipCtrl();
    CToolTipCtrl(const CToolTipCtrl&) = delete;
    CToolTipCtrl& operator=(const CToolTipCtrl&) = delete;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    BOOL AddTool(CWnd* pWnd, const std::string& text, LPCRECT lpRectTool = nullptr, UINT nIDTool = 0);
    void UpdateTipText(const std::string& text, CWnd* pWnd, UINT nIDTool = 0);
    // Mouse messages of the tool's window come through here; the tip follows them.
    void RelayEvent(MSG* pMsg);
    BOOL DestroyWindow();
    HWND m_hWnd = nullptr;

    // What is shown now (empty when nothing); for tests.
    std::string GetShownText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
