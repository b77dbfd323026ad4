// The classes of the basic controls of a dialog template.
#pragma once

#include <string>

#include "platform/window.h"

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

namespace platform::gui {
// Sends WM_COMMAND with the control's id and the code to its parent.
void NotifyParent(HWND control, UINT code);
// The kinds above (static text, icon, edit, button) for dialog templates.
void RegisterBasicControlKinds();
}  // namespace platform::gui
