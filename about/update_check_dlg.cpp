/*
 * A modeless progress dialog that owns itself: it must be made with new, and the end of its window
 * deletes it. The constructor enters each object in a shared set and the destructor takes it out.
 * IsOpen and CloseAll work from that set, so a caller can ask about a pointer whose object may be
 * gone.
 */
#include "about/update_check_dlg.h"

#include <set>

#include "about/about_dlg.h"
#include "about/link_launch.h"

BEGIN_MESSAGE_MAP(CUpdateCheckDlg, CDialog)
    ON_BN_CLICKED(IDC_DOWNLOAD, OnDownload)
END_MESSAGE_MAP()

namespace {
std::set<const CUpdateCheckDlg*>& OpenDialogs()
{
    // Made at the first call, so the set exists before any dialog enters itself.
    static std::set<const CUpdateCheckDlg*> open;
    return open;
}
}

CUpdateCheckDlg::CUpdateCheckDlg(CWnd* pParent) : CDialog(IDD_UPDATE_CHECK, pParent) { OpenDialogs().insert(this); }

CUpdateCheckDlg::~CUpdateCheckDlg() { OpenDialogs().erase(this); }

bool CUpdateCheckDlg::IsOpen(const CUpdateCheckDlg* dlg) { return OpenDialogs().count(dlg) != 0; }

void CUpdateCheckDlg::CloseAll()
{
    // Closing a dialog removes it from the set, which would upset a loop over the set itself. The
    // loop runs over a copy and checks that each dialog still exists.
    std::set<const CUpdateCheckDlg*> open = OpenDialogs();
    for (const CUpdateCheckDlg* d : open)
        if (OpenDialogs().count(d)) {
            auto* dlg = const_cast<CUpdateCheckDlg*>(d);
            // Destroying the window leads to PostNcDestroy, which deletes the object; without a
            // window that never comes, so the object is deleted directly.
            if (dlg->m_hWnd)
                dlg->DestroyWindow();
            else
                delete dlg;
        }
}

void CUpdateCheckDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ANIMATE, m_animate);
}

BOOL CUpdateCheckDlg::OnInitDialog() { return CDialog::OnInitDialog(); }

// Modeless: Cancel (later "Close") takes the window away, and the object with it.
void CUpdateCheckDlg::OnCancel() { DestroyWindow(); }

void CUpdateCheckDlg::PostNcDestroy() { delete this; }

void CUpdateCheckDlg::OnDownload()
{
    OpenInBrowser(DownloadUrl(), SW_SHOWNORMAL);
    // This ends in the deletion of the object, so no member may be used after it.
    OnCancel();
}
