// The list box control: a list of lines the user can select one of. Indexes count
// entries from 0. Notifications to the parent (WM_COMMAND with the control's id):
// LBN_SELCHANGE when the user selects another entry.
#pragma once

#include <string>

#include "platform/window.h"

constexpr int LB_ERR = -1;
constexpr UINT LBN_SELCHANGE = 1;

class CListBox : public CWnd {
public:
    // Appends at the end; the new entry's index.
    int AddString(const std::string& text);
    // Removes entry nIndex; the entries left, or LB_ERR when there was none.
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    // Text of entry nIndex (empty when there is none); its length or LB_ERR.
    int GetText(int nIndex, std::string& text) const;
};

namespace platform::gui {
// The "listbox" kind for dialog templates (LISTBOX).
void RegisterListBoxKind();
}  // namespace platform::gui
