/*
 * Shows the outbox as two lists, waiting and unsent messages, with buttons to send, delete or
 * requeue them. Refresh fills each list together with a vector of message ids in row order, and
 * the handlers that act on one message use that vector to turn the selected row into an id. Once a
 * handler has acted it calls Refresh, which rebuilds the lists, the status line and the buttons'
 * state from the outbox.
 */
#include "outbox/outbox_dlg.h"

#include <ctime>

#include "outbox/outbox_notices.h"
#include "platform/winapp.h"
#include "res/rc/outbox.h"
#include "res/rc/wendlow.h"

BEGIN_MESSAGE_MAP(COutboxDlg, CDialog)
    ON_BN_CLICKED(IDC_OUTBOX_SEND_NOW, OnSendNow)
    ON_BN_CLICKED(IDC_OUTBOX_DELETE, OnDelete)
    ON_BN_CLICKED(IDC_OUTBOX_SEND_AGAIN, OnSendAgain)
    ON_BN_CLICKED(IDC_OUTBOX_DELETE_UNSENT, OnDeleteUnsent)
END_MESSAGE_MAP()

namespace {

// What Open() returns: set when a dialog initialises its window, cleared by that dialog's
// destructor, null before and after.
COutboxDlg* g_open = nullptr;

std::string Recipients(const OutboxEntry& e)
{
    std::string to;
    for (const Recipient& r : e.recipients)
        to += (to.empty() ? "" : ", ") + r.address;
    return to;
}

// Columns in shares of the list's width.
void AddColumns(CListCtrl& list, const std::vector<std::pair<const char*, int>>& columns)
{
    CRect rect;
    list.GetClientRect(&rect);
    int total = 0;
    for (const auto& c : columns)
        total += c.second;
    int i = 0;
    for (const auto& [heading, share] : columns) {
        // Multiplies before dividing, as share / total alone would be 0 in integers. With shares
        // adding up to 25 and a width of 500, a share of 6 gets 120.
        list.InsertColumn(i, heading, LVCFMT_LEFT, rect.Width() * share / total);
        ++i;
    }
}

int Selected(const CListCtrl& list) { return list.GetNextItem(-1, LVNI_SELECTED); }

// A reason's last line says what happened to this message (the server's reply, the
// connection's fault); the lines before it are the general advice of a message box.
std::string Specific(const std::string& reason)
{
    std::string text = reason;
    // Trailing line breaks go first, or the last line would come out empty: "Advice\nReply\n"
    // gives "Reply". A reason of one line is kept whole.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::size_t cut = text.find_last_of('\n');
    return OneLine(cut == std::string::npos ? text : text.substr(cut + 1));
}

}  // namespace

COutboxDlg::COutboxDlg(CWnd* pParent) : CDialog(IDD_OUTBOX, pParent) {}

COutboxDlg::~COutboxDlg()
{
    // A dialog initialised later may have taken g_open over; its pointer must then stay.
    if (g_open == this)
        g_open = nullptr;
}

COutboxDlg* COutboxDlg::Open() { return g_open; }

void COutboxDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_OUTBOX_WAITING, m_listWaiting);
    DDX_Control(pDX, IDC_OUTBOX_UNSENT, m_listUnsent);
    DDX_Control(pDX, IDC_OUTBOX_STATUS, m_staticStatus);
}

BOOL COutboxDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_open = this;
    AddColumns(m_listWaiting, {{"To", 6}, {"Subject", 5}, {"Kept", 3}, {"Next try", 3}, {"Last reason", 8}});
    AddColumns(m_listUnsent, {{"To", 6}, {"Subject", 5}, {"Kept", 3}, {"The server's reply", 11}});
    Refresh();
    return TRUE;
}

void COutboxDlg::Refresh()
{
    COutbox outbox;
    std::time_t now = std::time(nullptr);
    OutboxState state = outbox.GetState();
    // A next try already past is shown as the present: nextTry 900 at now 1000 gives the time for
    // 1000.
    std::string next = state.bPaused ? "paused" : ShortTime(std::max(state.nextTry, now), now);

    // The selection stays on the message it was on.
    int sel = Selected(m_listWaiting);
    // Remembered by id, since a message's row can change in the rebuild, and read before the list
    // and its ids are cleared. With no row selected the id is empty.
    std::string selId = sel >= 0 && sel < static_cast<int>(m_waitingIds.size()) ? m_waitingIds[sel] : "";
    m_listWaiting.DeleteAllItems();
    m_waitingIds.clear();
    for (const OutboxEntry& e : outbox.List(COutbox::WAITING)) {
        int i = m_listWaiting.InsertItem(m_listWaiting.GetItemCount(), Recipients(e));
        m_listWaiting.SetItemText(i, 1, e.subject);
        m_listWaiting.SetItemText(i, 2, ShortTime(e.queued, now));
        m_listWaiting.SetItemText(i, 3, next);
        m_listWaiting.SetItemText(i, 4, Specific(e.note.reason));
        // Added in the same order as the rows, so that row i and m_waitingIds[i] are the same
        // message. Sorting or skipping rows in one alone would make Delete act on another message.
        m_waitingIds.push_back(e.id);
        if (e.id == selId)
            m_listWaiting.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    m_listUnsent.DeleteAllItems();
    m_unsentIds.clear();
    for (const OutboxEntry& e : outbox.List(COutbox::UNSENT)) {
        int i = m_listUnsent.InsertItem(m_listUnsent.GetItemCount(), Recipients(e));
        m_listUnsent.SetItemText(i, 1, e.subject);
        m_listUnsent.SetItemText(i, 2, ShortTime(e.queued, now));
        m_listUnsent.SetItemText(i, 3, Specific(e.note.reason));
        m_unsentIds.push_back(e.id);
    }

    std::string status;
    if (state.bPaused)
        status = "Paused: " + OneLine(state.pauseReason);
    else if (m_waitingIds.empty())
        status = "Nothing is waiting.";
    else
        status = WaitingText(m_waitingIds.size()) + ", next try at " + next + ".";
    m_staticStatus.SetWindowText(status);
    // The buttons follow whether their list has messages, not whether a row is selected, so the
    // handlers must cope with no selection.
    GetDlgItem(IDC_OUTBOX_SEND_NOW)->EnableWindow(!m_waitingIds.empty());
    GetDlgItem(IDC_OUTBOX_DELETE)->EnableWindow(!m_waitingIds.empty());
    GetDlgItem(IDC_OUTBOX_SEND_AGAIN)->EnableWindow(!m_unsentIds.empty());
    GetDlgItem(IDC_OUTBOX_DELETE_UNSENT)->EnableWindow(!m_unsentIds.empty());
}

void COutboxDlg::OnSendNow()
{
    CWnd* pMain = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    if (pMain && pMain->GetSafeHwnd()) {
        // SendMessage returns only after the main window's handler has, so Refresh comes after it.
        // With no main window the outbox is run right here instead.
        pMain->SendMessage(WM_COMMAND, ID_TRAY_SEND_NOW, 0);
    } else {
        COutbox outbox;
        RunOutbox(outbox, ServerSettings::FromProfile(), nullptr, true);
    }
    Refresh();
}

void COutboxDlg::OnDelete()
{
    int sel = Selected(m_listWaiting);
    // Selected gives -1 when no row is selected; the upper bound keeps the index inside the id
    // vector.
    if (sel < 0 || sel >= static_cast<int>(m_waitingIds.size()))
        return;
    COutbox outbox;
    std::string error;
    if (!outbox.Delete(COutbox::WAITING, m_waitingIds[sel], error))
        AfxMessageBox("The message cannot be deleted now.\n" + error, MB_ICONEXCLAMATION);
    // Also after a failure, so that the rows match what the outbox lists now.
    Refresh();
}

void COutboxDlg::OnSendAgain()
{
    int sel = Selected(m_listUnsent);
    if (sel < 0 || sel >= static_cast<int>(m_unsentIds.size()))
        return;
    COutbox outbox;
    std::string error;
    if (!outbox.SendAgain(m_unsentIds[sel], error))
        AfxMessageBox("The message cannot be moved back to the Outbox.\n" + error, MB_ICONEXCLAMATION);
    // Rebuilds both lists, as a message sent again leaves this one for the waiting one.
    Refresh();
}

void COutboxDlg::OnDeleteUnsent()
{
    int sel = Selected(m_listUnsent);
    if (sel < 0 || sel >= static_cast<int>(m_unsentIds.size()))
        return;
    COutbox outbox;
    std::string error;
    if (!outbox.Delete(COutbox::UNSENT, m_unsentIds[sel], error))
        AfxMessageBox("The message cannot be deleted now.\n" + error, MB_ICONEXCLAMATION);
    Refresh();
}
