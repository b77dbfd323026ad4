// The About box: version, the maker's links, on-line help and the update check.
#pragma once

#include <string>

#include "about/hyperlink.h"
#include "about/update_check_dlg.h"
#include "about/update_fetch.h"
#include "platform/wnd.h"
#include "res/rc/about.h"

// Targets of the two links.
extern const char* const MAIL_LINK_TARGET;
std::string WebLinkTarget();

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    std::string m_strUpdateHost;
    std::string m_strUpdatePath;
    CHyperLink m_linkWeb;
    CHyperLink m_linkMail;
    CUpdateCheckDlg* m_pUpdateDlg = nullptr;
    ReleaseCheck m_lastCheck;  // what the latest check asked and found

    BOOL OnInitDialog() override;
    int FetchLatestRelease();
    void SplitUpdateUrl(const std::string& url);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnHelp();
    void OnCheckForUpdate();

    DECLARE_MESSAGE_MAP()
};
