// The General page: the return address and the text appended to every message.
#pragma once

#include "platform/propsheet.h"
#include "platform/wnd.h"

class CSettings1 : public CPropertyPage {
public:
    CSettings1();
    ~CSettings1() override;

    // Options "Add Text" as edited: 2 appends the text, any other value does not.
    // Read from the profile when the page is first shown.
    int m_nAddText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnAddText();

    DECLARE_MESSAGE_MAP()
};
