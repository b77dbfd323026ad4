// The list view control in its report form: rows of text in columns with headings,
// one row selected at a time. In a dialog template it is the control of class
// "SysListView32".
#pragma once

#include <string>

#include "platform/window.h"

constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;

constexpr int LVNI_ALL = 0x0000;
constexpr int LVNI_SELECTED = 0x0002;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;

using DWORD_PTR = std::uintptr_t;

class CListCtrl : public CWnd {
public:
    // nWidth in pixels; -1 fits the heading.
    int InsertColumn(int nCol, const std::string& heading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
    int InsertItem(int nItem, const std::string& text);
    BOOL SetItemText(int nItem, int nSubItem, const std::string& text);
    std::string GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR data);
    DWORD_PTR GetItemData(int nItem) const;
    int GetItemCount() const;
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    // The next row after nItem (-1: from the start) with the flags; -1 when none.
    int GetNextItem(int nItem, int nFlags) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nStateMask);
};

namespace platform::gui {
void RegisterListViewKind();
}
