// The combo box control: an edit field with a list below it (drop-down), or a list
// only (drop-down list). Indexes count entries from 0; positions in the edit field
// and lengths count characters, never bytes. Case is ignored by folding both texts
// the way Unicode folds them, so "å" finds "Åsa".
//
// Notifications to the parent (WM_COMMAND with the control's id):
//   CBN_EDITUPDATE  the user changed the field's text; sent before it is shown
//   CBN_EDITCHANGE  the same change, after the field has taken it
//   CBN_SETFOCUS / CBN_KILLFOCUS  the focus came into / really left the box
//                   (opening its own list is not leaving it)
//   CBN_SELCHANGE   the user chose an entry of the list
// Text set by the program (SetWindowText, SelectString) sends none of them.
#pragma once

#include <string>

#include "platform/window.h"

class CComboBox : public CWnd {
public:
    // Appends at the end (the list is unsorted); the new entry's index.
    int AddString(const std::string& text);
    int GetCount() const;
    // Characters of entry nIndex; CB_ERR when there is none.
    int GetLBTextLen(int nIndex) const;
    // Text of entry nIndex (empty when there is none); its length or CB_ERR.
    int GetLBText(int nIndex, std::string& text) const;
    // First entry after nStartAfter (-1: from the start), going round the end, that
    // equals the text / begins with it, ignoring case; CB_ERR when none does.
    int FindStringExact(int nStartAfter, const std::string& text) const;
    int FindString(int nStartAfter, const std::string& text) const;
    // As FindString; a found entry is selected and its whole text put into the field.
    // Without a match the selection stays as it was and CB_ERR comes back.
    int SelectString(int nStartAfter, const std::string& text);
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    // The field's selection: start in the low word, end in the high word. CB_ERR when it
    // cannot be read: no edit field (a drop-down list), or a position beyond a word.
    DWORD GetEditSel() const;
    // Start -1 removes the selection (the caret stays); end -1 selects to the end.
    // CB_ERR for a box without an edit field.
    BOOL SetEditSel(int nStartChar, int nEndChar);
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL bShowIt = TRUE);
};

namespace platform::gui {
// The combo box's kind for dialog templates.
void RegisterComboBoxKind();
}  // namespace platform::gui
