// The Server Settings page: the Post Server.
#pragma once

#include "platform/propsheet.h"

class CSettings3 : public CPropertyPage {
public:
    CSettings3();
    ~CSettings3() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()
};
