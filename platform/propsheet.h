// Property sheets: one top-level window with a tab per page and OK, Cancel and Apply.
//
// A page is a dialog whose window is a child of the sheet. Its window is made, and
// OnInitDialog runs, the first time its tab comes forward; leaving it runs
// OnKillActive (controls to members), showing it again runs OnSetActive (members to
// controls). OK leaves the current page, then calls OnApply, and so OnOK, of every
// page whose window exists, in page order. Cancel, Escape and the close box call
// OnReset of those pages, which stores nothing. Apply is enabled once a shown page's
// value changes (the user edits a field, ticks a box or picks from a list, or the
// page calls SetModified); it does what OK does but keeps the sheet open, and is
// disabled again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // The tab's caption is the template's caption.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CPropertyPage() override;

    // The page comes forward; from its second showing on, members go to the controls.
    virtual BOOL OnSetActive();
    // The page is left, or OK is pressed while it is forward: controls go to the
    // members. FALSE keeps the page forward.
    virtual BOOL OnKillActive();
    // OK: calls OnOK. FALSE keeps the sheet open.
    virtual BOOL OnApply();
    // Cancel: calls OnCancel.
    virtual void OnReset();
    // Neither ends anything: the sheet does.
    void OnOK() override;
    void OnCancel() override;
    // Marks the page as holding values not yet stored (Apply enabled), or not.
    void SetModified(BOOL bChanged = TRUE);

protected:
    friend class CPropertySheet;
    // A change of a field's value, once the page is filled, marks it modified.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL m_bFirstSetActive = TRUE;
    BOOL m_bModified = FALSE;
    BOOL m_bWatching = FALSE;  // off while the page fills its own controls
    CPropertySheet* m_pSheet = nullptr;
    DECLARE_MESSAGE_MAP()
};

// Button ids of the sheet, beside IDOK and IDCANCEL.
constexpr int ID_APPLY_NOW = 0x3021;

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(const char* pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    // Pages are shown in the order they are added; the sheet does not own them.
    void AddPage(CPropertyPage* pPage);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_nActive; }

    // IDOK or IDCANCEL; -1 when there are no pages or a page's template is missing.
    virtual INT_PTR DoModal();
    void EndDialog(int nEndID);

    // The buttons and the close box, as the sheet itself handles them.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string m_strCaption;
    CWnd* m_pParentWnd;
    UINT m_nStartPage;

protected:
    DECLARE_MESSAGE_MAP()

private:
    friend class CPropertyPage;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    int m_nModalResult = -1;

    void OnTabChanged(int nPage);
    BOOL ActivatePage(int nPage);
    BOOL CreatePageWindow(int nPage);
    void ChainTabOrder();
    void PressOK();
    void PressApply();
    void PressCancel();
    BOOL StorePages();
    void PagesChanged();
};
