// Property sheets: a dialog window with a tab widget, the pages as child dialogs
// made when their tab first comes forward, and the OK, Cancel and Apply buttons.
#include "platform/propsheet.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include "platform/controls.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/event_bridge.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/handles.h"
#include "platform/gui/placement.h"
#include "platform/gui/records.h"
#include "platform/profile.h"

using namespace platform::gui;

namespace {

// Escape and the close box go to the sheet's object, as for a dialog.
class SheetWidget : public QDialog {
public:
    explicit SheetWidget(HWND self) : m_self(self) {}

protected:
    // The high word of IDCANCEL is 0, which equals BN_CLICKED, so DefWindowProc takes Escape for a
    // click on Cancel. QDialog's own reject is not called; EndDialog hides the window.
    void reject() override { ::SendMessage(m_self, WM_COMMAND, IDCANCEL, 0); }
    void closeEvent(QCloseEvent* e) override
    {
        // Ignored so that Qt does not close the window by itself; WM_CLOSE leads to PressCancel,
        // which resets the pages first.
        e->ignore();
        ::SendMessage(m_self, WM_CLOSE, 0, 0);
    }

private:
    HWND m_self;
};

// Null when the page's id has no template. DoModal checks this for each page before it makes
// anything, so the later dereferences rely on that check.
const platform::DialogTemplate* TemplateOf(const CPropertyPage* page)
{
    return platform::FindDialogTemplate(static_cast<int>(page->m_nIDTemplate));
}

}  // namespace

// ---- CPropertyPage ----

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT) : CDialog(nIDTemplate) {}
CPropertyPage::~CPropertyPage() = default;

BOOL CPropertyPage::OnSetActive()
{
    // The first showing follows OnInitDialog, which has filled the controls already.
    if (m_bFirstSetActive) {
        m_bFirstSetActive = FALSE;
    } else {
        // UpdateData(FALSE) writes the controls, and their change notifications would come back
        // through OnCommand and mark the page modified. Watching is off meanwhile and then returns
        // to what it was.
        BOOL watching = m_bWatching;
        m_bWatching = FALSE;
        UpdateData(FALSE);
        m_bWatching = watching;
    }
    return TRUE;
}

void CPropertyPage::SetModified(BOOL bChanged)
{
    if (m_bModified == bChanged)
        return;
    m_bModified = bChanged;
    if (m_pSheet)
        m_pSheet->PagesChanged();
}

BOOL CPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The base class runs first, so the page's own handlers have finished before the change is
    // noted. They may have ended the window, hence the test of m_hWnd afterwards; a null lParam
    // means that no control sent the command.
    BOOL handled = CDialog::OnCommand(wParam, lParam);
    if (!m_bWatching || !m_hWnd || !lParam)
        return handled;
    UINT code = HIWORD(wParam);
    bool change = code == EN_CHANGE || code == CBN_SELCHANGE || code == CBN_EDITCHANGE;
    if (code == BN_CLICKED) {
        // A box's mark is a value; a push button's click is an action.
        DWORD type = platform::gui::WndStyle(reinterpret_cast<HWND>(lParam)) & BS_TYPEMASK;
        change = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
    }
    if (change)
        SetModified(TRUE);
    return handled;
}

// Reads the controls into the page's members. FALSE keeps the user on this page: OnTabChanged puts
// the tab back, and StorePages stops before anything is stored.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply()
{
    // By default the page stores through OnOK and cannot refuse; a FALSE from OnApply would stop
    // StorePages.
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

// ---- CPropertySheet ----

struct CPropertySheet::Impl {
    // The widget pointers are valid only while DoModal runs, which clears them at its end;
    // PagesChanged and PressApply therefore test apply first.
    QTabWidget* tabs = nullptr;
    std::vector<QWidget*> holders;  // one per tab; a page's window goes inside
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* apply = nullptr;
    // Points to DoModal's local loop, and is set only while that loop runs.
    QEventLoop* loop = nullptr;
};

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(const char* pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_strCaption(pszCaption ? pszCaption : ""), m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage), m_impl(std::make_unique<Impl>())
{
}

CPropertySheet::~CPropertySheet()
{
    if (m_hWnd)
        DestroyWindow();
}

// The sheet keeps the bare pointer and never deletes the page, so the page must outlive its use
// here. A page's position in this list is also its tab's index.
void CPropertySheet::AddPage(CPropertyPage* pPage) { m_pages.push_back(pPage); }

CPropertyPage* CPropertySheet::GetPage(int nPage) const
{
    // An index out of range gives null, including the -1 that m_nActive holds before the first
    // page is active.
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<std::size_t>(nPage)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_nActive); }

// Returns the id given to EndDialog, or -1 when there are no pages, a template is missing or the
// sheet ended without a result.
INT_PTR CPropertySheet::DoModal()
{
    if (m_pages.empty())
        return -1;
    for (CPropertyPage* p : m_pages)
        if (!TemplateOf(p))
            return -1;
    const platform::DialogTemplate& first = *TemplateOf(m_pages.front());

    HWND self = CreateRecord(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, 0,
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "sheet");
    UseProgramIcon();
    auto* w = new SheetWidget(self);
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
    w->setObjectName(QStringLiteral("sheet"));
    w->setWindowTitle(QString::fromStdString(m_strCaption));
    w->setAccessibleName(QString::fromStdString(m_strCaption));
    // The sheet speaks in its pages' font and dialog units.
    w->setFont(DialogFont(first));
    // The handle must lead to this object before any page is made, since the buttons' and pages'
    // messages to the sheet are delivered through it.
    m_hWnd = self;
    RecordOf(self)->pWnd = this;
    AttachWidget(self, w);

    auto du = [&](int x, int y) { return DialogUnitsToPixels(first, 0, 0, x, y).size(); };
    const QSize margin = du(7, 7);
    const QSize button = du(50, 14);
    const int gap = du(4, 4).width();

    Impl& m = *m_impl;
    m.holders.clear();
    m.tabs = new QTabWidget(w);
    m.tabs->setObjectName(QStringLiteral("tabs"));
    m.tabs->setUsesScrollButtons(false);
    for (CPropertyPage* p : m_pages) {
        const platform::DialogTemplate& t = *TemplateOf(p);
        // Each holder has its template's full size from the start, so the sheet is laid out for
        // its largest page although the pages' windows are made later.
        auto* holder = new QWidget;
        holder->setFixedSize(DialogUnitsToPixels(t, 0, 0, t.cx, t.cy).size());
        m.tabs->addTab(holder, QString::fromStdString(t.caption));
        m.holders.push_back(holder);
    }

    auto makeButton = [&](int id, const char* text, const char* name) {
        HWND h = CreateRecord(self, id, WS_CHILD | WS_VISIBLE | WS_TABSTOP, "button");
        auto* b = new QPushButton(QString::fromUtf8(text), w);
        b->setObjectName(QString::number(id));
        b->setAccessibleName(QString::fromUtf8(name));
        b->setFixedSize(button);
        b->setAutoDefault(true);
        AttachWidget(h, b);
        // The click reaches the sheet as a WM_COMMAND with the button's id, which DefWindowProc
        // sorts out.
        QObject::connect(b, &QPushButton::clicked, [h] { NotifyParent(h, BN_CLICKED); });
        return b;
    };
    m.ok = makeButton(IDOK, "&OK", "OK");
    m.ok->setDefault(true);
    m.cancel = makeButton(IDCANCEL, "Ca&ncel", "Cancel");
    m.apply = makeButton(ID_APPLY_NOW, "&Apply", "Apply");
    m.apply->setEnabled(false);

    auto* column = new QVBoxLayout(w);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    column->setSpacing(margin.height());
    column->addWidget(m.tabs);
    auto* row = new QHBoxLayout;
    row->setSpacing(gap);
    row->addStretch(1);
    row->addWidget(m.ok);
    row->addWidget(m.cancel);
    row->addWidget(m.apply);
    column->addLayout(row);

    // -1 also means "not ended yet". It is set before the first page is made, because that page's
    // WM_INITDIALOG may already call EndDialog; the loop below is then skipped and the result
    // kept.
    m_nModalResult = -1;
    m_nActive = -1;
    // A start page past the end falls back to the first: with 3 pages, 5 gives 0.
    int start = m_nStartPage < m_pages.size() ? static_cast<int>(m_nStartPage) : 0;
    m.tabs->setCurrentIndex(start);
    // Connected only after the tab is set, so that the start page is activated once, by the direct
    // call. That call is needed anyway: selecting tab 0, already current, sends no signal.
    QObject::connect(m.tabs, &QTabWidget::currentChanged, w, [this](int i) { OnTabChanged(i); });
    ActivatePage(start);

    if (m_hWnd && m_nModalResult == -1) {
        QEventLoop loop;
        m.loop = &loop;
        // The loop also ends if the window is destroyed without EndDialog.
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        w->adjustSize();
        CenterWindow();
        w->show();
        CenterWindow();
        BringToFront(w);
        loop.exec();
        // The loop is about to go out of scope; EndDialog must not find its address afterwards.
        m.loop = nullptr;
    }
    if (m_hWnd)
        DestroyWindow();
    m.tabs = nullptr;
    m.ok = m.cancel = m.apply = nullptr;
    m.holders.clear();
    return m_nModalResult;
}

void CPropertySheet::EndDialog(int nEndID)
{
    // The result is stored first, so it counts even when no loop runs yet. The window is only
    // hidden here; DoModal destroys it once the loop has returned, after the handlers that led
    // here are done.
    m_nModalResult = nEndID;
    if (QWidget* w = GetWidget())
        w->hide();
    if (m_impl->loop)
        m_impl->loop->quit();
}

BOOL CPropertySheet::CreatePageWindow(int nPage)
{
    CPropertyPage* page = m_pages[static_cast<std::size_t>(nPage)];
    QWidget* holder = m_impl->holders[static_cast<std::size_t>(nPage)];
    page->BuildWindow(*TemplateOf(page), holder);
    QWidget* pw = page->GetWidget();
    if (!pw)
        return FALSE;
    pw->move(0, 0);
    pw->show();
    // Set anew for each window, since a page may be shown by a second DoModal. Watching stays off
    // until WM_INITDIALOG has been handled, so filling the controls does not enable Apply.
    page->m_bFirstSetActive = TRUE;
    page->m_bModified = FALSE;
    page->m_bWatching = FALSE;
    page->m_pSheet = this;
    ChainTabOrder();
    BOOL focusFirst = static_cast<BOOL>(page->SendMessage(WM_INITDIALOG));
    // The page may have destroyed its window while handling WM_INITDIALOG; then it is not watched,
    // and the function returns FALSE.
    page->m_bWatching = page->m_hWnd != nullptr;
    // isVisibleTo asks whether a control would show if the page did; for the start page the sheet
    // itself is still hidden, and isVisible would be false for every control.
    if (focusFirst) {
        // As a dialog does: the focus starts on the page's first control.
        for (QWidget* c : pw->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if ((c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && c->isVisibleTo(pw)) {
                c->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    return page->m_hWnd != nullptr;
}

BOOL CPropertySheet::ActivatePage(int nPage)
{
    CPropertyPage* page = GetPage(nPage);
    if (!page)
        return FALSE;
    // The window is made on the first visit and kept after that, so a page never visited has no
    // m_hWnd; the other methods go by that.
    if (!page->m_hWnd && !CreatePageWindow(nPage))
        return FALSE;
    m_nActive = nPage;
    return page->OnSetActive();
}

void CPropertySheet::OnTabChanged(int nPage)
{
    // The tab widget has already switched when this runs, while m_nActive still names the page
    // being left. If page 0 refuses a move to 2, the tab goes back to 0 with the signal blocked,
    // and m_nActive has never changed.
    int old = m_nActive;
    if (old == nPage)
        return;
    CPropertyPage* leaving = GetPage(old);
    if (leaving && leaving->m_hWnd && !leaving->OnKillActive()) {
        QSignalBlocker block(m_impl->tabs);
        m_impl->tabs->setCurrentIndex(old);
        return;
    }
    ActivatePage(nPage);
}

// Tab runs from the tabs through the pages' controls to the buttons, whatever order
// the pages were made in; the controls of hidden pages are passed over.
void CPropertySheet::ChainTabOrder()
{
    Impl& m = *m_impl;
    std::vector<QWidget*> order{m.tabs->tabBar()};
    for (CPropertyPage* p : m_pages)
        if (QWidget* pw = p->GetWidget())
            for (QWidget* c : pw->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (c->focusPolicy() & Qt::TabFocus)
                    order.push_back(c);
    order.insert(order.end(), {m.ok, m.cancel, m.apply});
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The current page gives up its controls' values, then every shown page stores them.
BOOL CPropertySheet::StorePages()
{
    // Only the current page needs OnKillActive here; the others gave up their values when they
    // were left.
    CPropertyPage* current = GetActivePage();
    if (current && current->m_hWnd && !current->OnKillActive())
        return FALSE;
    // The pages' writes reach the profile together: one save, one failure told.
    platform::profile::Batch batch;
    // Pages never opened are skipped, so what they would store stays untouched. The first refusal
    // ends the round: if the second of three refuses, the first has been applied and the third is
    // not asked.
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd && !p->OnApply())
            return FALSE;
    return TRUE;
}

void CPropertySheet::PressOK()
{
    // When a page refuses, the sheet stays open.
    if (StorePages())
        EndDialog(IDOK);
}

void CPropertySheet::PressApply()
{
    if (!m_impl->apply || !m_impl->apply->isEnabled() || !StorePages())
        return;
    // The flags are cleared directly, not through SetModified, so that Apply is worked out once,
    // after the last of them.
    for (CPropertyPage* p : m_pages)
        p->m_bModified = FALSE;
    PagesChanged();
}

void CPropertySheet::PagesChanged()
{
    if (!m_impl->apply)
        return;
    bool modified = false;
    // Apply stays enabled while at least one opened page is modified; one page calling
    // SetModified(FALSE) does not disable it for the others.
    for (CPropertyPage* p : m_pages)
        modified = modified || (p->m_hWnd && p->m_bModified);
    m_impl->apply->setEnabled(modified);
}

void CPropertySheet::PressCancel()
{
    // Each opened page is told, modified or not, and before the window is hidden.
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd)
            p->OnReset();
    EndDialog(IDCANCEL);
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // The buttons and Escape meet here. 1 reports the command as handled; other commands give
        // 0.
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDOK) {
                PressOK();
                return 1;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                PressCancel();
                return 1;
            }
            if (LOWORD(wParam) == ID_APPLY_NOW) {
                PressApply();
                return 1;
            }
        }
        return 0;
    case WM_CLOSE:
        PressCancel();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
