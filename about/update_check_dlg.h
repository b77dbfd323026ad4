// The progress dialog of the update check: plays its clip while the check runs,
// then tells the result and may offer the download.
#pragma once

#include "platform/animate.h"
#include "platform/wnd.h"
#include "res/rc/about.h"

class CUpdateCheckDlg : public CDialog {
public:
    explicit CUpdateCheckDlg(CWnd* pParent = nullptr);

    CAnimateCtrl m_animate;

    ~CUpdateCheckDlg() override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    // Progress dialogs delete themselves when closed; these tell which still exist.
    static bool IsOpen(const CUpdateCheckDlg* dlg);
    static void CloseAll();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    void OnDownload();

    DECLARE_MESSAGE_MAP()
};
