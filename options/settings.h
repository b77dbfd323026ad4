// The Options sheet: General, Advanced and Server Settings, in that order.
#pragma once

#include "options/general_page.h"
#include "options/advanced_page.h"
#include "options/server_page.h"
#include "platform/propsheet.h"

class CSettings : public CPropertySheet {
public:
    explicit CSettings(CWnd* pParentWnd = nullptr);
    ~CSettings() override;

    CSettings1 m_pageGeneral;
    CSettings2 m_pageAdvanced;
    CSettings3 m_pageServer;

protected:
    DECLARE_MESSAGE_MAP()
};
