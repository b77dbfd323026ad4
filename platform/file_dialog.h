// The open-file dialog: the user picks one or more existing files.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

class CFileDialog {
public:
    // Only the open dialog (bOpenFileDialog TRUE) is offered.
    CFileDialog(BOOL bOpenFileDialog, DWORD dwFlags = OFN_FILEMUSTEXIST, CWnd* pParentWnd = nullptr);
    // IDOK with the files picked, or IDCANCEL.
    INT_PTR DoModal();
    const std::vector<std::string>& GetPathNames() const { return m_paths; }

    std::string m_strTitle;

private:
    DWORD m_dwFlags;
    CWnd* m_pParentWnd;
    std::vector<std::string> m_paths;
};
