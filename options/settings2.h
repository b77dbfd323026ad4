// The Advanced page: closing the composer after a send, and deleting its history.
#pragma once

#include "platform/propsheet.h"

class CSettings2 : public CPropertyPage {
public:
    CSettings2();
    ~CSettings2() override;

    // Options "Close" as edited: 1 (box checked) closes the composer after a send.
    int m_nClose;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDeleteHistory();
    void OnCloseAfterSend();

    DECLARE_MESSAGE_MAP()
};
