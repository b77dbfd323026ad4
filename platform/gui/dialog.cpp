// Dialogs: modal and modeless runs of a template, and the data exchange between
// their controls and members.
#include "platform/dialog.h"

#include <QEventLoop>
#include <QVariant>
#include <QWidget>

#include "platform/gui/dialog_builder.h"
#include "platform/gui/placement.h"

using namespace platform::gui;

// ---- data exchange ----

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // UpdateData runs the exchange each time, so a member attached by an earlier run keeps its
    // window and is not subclassed twice.
    if (rControl.m_hWnd)
        return;
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (item)
        rControl.SubclassWindow(item->m_hWnd);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    // Only 1 ticks the box; any other value, such as 2, unchecks it.
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(pDX->m_pDlgWnd->IsDlgButtonChecked(nIDC));
    else
        pDX->m_pDlgWnd->CheckDlgButton(nIDC, value == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value)
{
    if (pDX->m_bSaveAndValidate)
        pDX->m_pDlgWnd->GetDlgItemText(nIDC, value);
    else
        pDX->m_pDlgWnd->SetDlgItemText(nIDC, value);
}

// ---- CDialog ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

// Blocks until the dialog ends and returns the value given to EndDialog, or -1 when the template
// is not found or the window goes away without EndDialog.
INT_PTR CDialog::DoModal()
{
    const platform::DialogTemplate* t = platform::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (!t)
        return -1;
    BuildWindow(*t, nullptr);
    QWidget* w = GetWidget();
    // The topmost prompt also keeps the rest of the program waiting.
    w->setWindowModality((t->style & DS_SYSMODAL) ? Qt::ApplicationModal : Qt::NonModal);
    // Here -1 means "not ended yet". It is set before WM_INITDIALOG because that handler may
    // already call EndDialog, and the dialog is then never shown.
    m_nModalResult = -1;
    QEventLoop loop;
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    // EndDialog finds the loop through this property. The loop lives in this stack frame, so the
    // pointer is good only until DoModal returns.
    w->setProperty("wendlowModalLoop", QVariant::fromValue<void*>(&loop));
    if (SendMessage(WM_INITDIALOG) && m_nModalResult == -1) {
        // Focus to the first control in tab order.
        if (QWidget* c = FirstTabStop(w))
            c->setFocus(Qt::TabFocusReason);
    }
    // A quit() before exec() is lost, so a dialog ended or destroyed during its initialization
    // must not reach exec(), which would then wait on.
    if (m_nModalResult == -1 && m_hWnd) {
        CenterWindow();
        w->show();
        CenterWindow();
        BringToFront(w);
        loop.exec();
    }
    // EndDialog only hides the window, which leaves it valid for the handler that called it; the
    // window is destroyed here, after the loop.
    if (m_hWnd)
        DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    const platform::DialogTemplate* t = platform::FindDialogTemplate(static_cast<int>(nIDTemplate));
    if (!t)
        return FALSE;
    BuildWindow(*t, nullptr);
    SendMessage(WM_INITDIALOG);
    if (m_hWnd && (t->style & WS_VISIBLE)) {
        QWidget* w = GetWidget();
        w->show();
        if (t->style & DS_CENTER)
            CenterWindow();
        BringToFront(w);
    }
    return m_hWnd != nullptr;
}

// The window comes first because the controls are created inside it. The font is kept in a member
// since the controls receive only its handle.
void CDialog::BuildWindow(const platform::DialogTemplate& tmpl, QWidget* parentWidget)
{
    m_hWnd = CreateDialogWindow(tmpl, parentWidget, this);
    m_pTemplateFont = MakeTemplateFont(tmpl);
    AddDialogControls(m_hWnd, tmpl, m_pTemplateFont->GetSafeHandle());
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CLOSE:
        // The close box is Cancel.
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

// The members are filled while the controls still exist, so the caller can read them after DoModal
// has destroyed the window.
void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// The result is stored even when there is no widget. A dialog made by Create has no loop property,
// so it is only hidden and its window stays.
void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    QWidget* w = GetWidget();
    if (!w)
        return;
    w->hide();
    if (auto* loop = static_cast<QEventLoop*>(w->property("wendlowModalLoop").value<void*>()))
        loop->quit();
}
