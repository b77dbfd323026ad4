// Dialogs from the templates in res/, and the data exchange between their
// controls and members.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi.h"
#include "platform/gui/dialog_units.h"
#include "platform/resources.h"
#include "platform/window.h"

// Data exchange between a dialog's controls and its members.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modal run; IDOK, IDCANCEL or what EndDialog gave; -1 when the template is missing.
    virtual INT_PTR DoModal();
    // Modeless window from the template.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void EndDialog(int nResult);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    // The template's font, which every control starts with; it goes with the dialog.
    std::unique_ptr<CFont> m_pTemplateFont;

protected:
    friend class CPropertySheet;
    // The window from the template: top-level, or a child of parentWidget (a page).
    void BuildWindow(const platform::DialogTemplate& tmpl, QWidget* parentWidget);
    int m_nModalResult = -1;
    DECLARE_MESSAGE_MAP()
};
