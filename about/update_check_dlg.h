// The progress dialog of the update check: plays its clip while the check runs,
// then tells the result and may offer the download.
#pragma once

#include "platform/animate.h"
#include "platform/wnd.h"

constexpr UINT IDD_UPDATE_CHECK = 144;
constexpr int IDC_ANIMATE = 1051;
constexpr int IDC_UPDATE_STATUS = 1053;
constexpr int IDC_DOWNLOAD = 1031;
constexpr UINT IDR_CHECK_CLIP = 143;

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
