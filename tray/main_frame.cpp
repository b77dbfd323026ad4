#include "tray/main_frame.h"

#include <algorithm>
#include <ctime>

#include "compose/new_mail_dlg.h"
#include "mail/outbox.h"
#include "options/settings.h"
#include "outbox/outbox_dlg.h"
#include "outbox/outbox_notices.h"
#include "platform/folder_watch.h"
#include "platform/network_state.h"
#include "platform/notify.h"

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_TRAYCALLBACK, OnTrayCallback)
    ON_MESSAGE(WM_OUTBOX_CHANGED, OnOutboxChanged)
    ON_MESSAGE(WM_NETWORK_STATE, OnNetworkState)
    ON_MESSAGE(WM_NOTIFICATION_CLICKED, OnNotificationClicked)
    ON_COMMAND(ID_TRAY_OPTIONS, OnOptions)
    ON_COMMAND(ID_TRAY_SENDMAIL, OnSendEmail)
    ON_COMMAND(ID_TRAY_OUTBOX, OnOutbox)
    ON_COMMAND(ID_TRAY_SEND_NOW, OnSendNow)
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR OUTBOX_TIMER = 1;

// Notification slots: each replaces what it showed before.
constexpr UINT SLOT_COUNT = 1;    // "N waiting", then "Sent N"
constexpr UINT SLOT_FAILED = 2;   // a message refused for good
constexpr UINT SLOT_PAUSED = 3;   // the login was refused

void Notify(CWnd* pWnd, UINT slot, const std::string& summary, const std::string& body = "")
{
    platform::ShowDesktopNotification(pWnd->GetSafeHwnd(), WM_NOTIFICATION_CLICKED, slot, summary, body);
}

}  // namespace

CMainFrame::CMainFrame() = default;
CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;

    HICON hIcon = ::LoadIcon(IDI_TRAY);
    if (!m_trayIcon.Install(this, IDR_TRAYICON, "Wendlow", hIcon, WM_TRAYCALLBACK)) {
        AfxMessageBox("Failed to create tray icon", MB_ICONSTOP);
        return -1;
    }
    return 0;
}

void CMainFrame::StartOutbox()
{
    if (m_bOutbox)
        return;
    m_bOutbox = true;
    COutbox outbox;
    platform::WatchFolder(m_hWnd, WM_OUTBOX_CHANGED, outbox.Dir("queue"));
    platform::WatchNetworkState(m_hWnd, WM_NETWORK_STATE);
    m_nWaiting = 0;
    RefreshOutbox();
}

LRESULT CMainFrame::OnTrayCallback(WPARAM wParam, LPARAM lParam) { return m_trayIcon.HandleCallback(wParam, lParam); }

// Each command opens a composer of its own; nothing remembers that one is open.
void CMainFrame::OnSendEmail()
{
    CNewMailDlg dlg;
    dlg.DoModal();
}

// The sheet reads the profile when it opens and writes it on OK. A paused Outbox
// tries again after OK: the login's settings may have changed.
void CMainFrame::OnOptions()
{
    CSettings dlgSettings;
    INT_PTR result = dlgSettings.DoModal();
    if (result == IDOK && m_bOutbox && m_bPaused)
        RunOutboxNow(true, true);
}

void CMainFrame::OnOutbox()
{
    if (COutboxDlg* open = COutboxDlg::Open(); open && open->GetSafeHwnd()) {
        open->SetForegroundWindow();
        return;
    }
    COutboxDlg dlg;
    dlg.DoModal();
}

void CMainFrame::OnSendNow() { RunOutboxNow(true, true); }

void CMainFrame::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != OUTBOX_TIMER)
        return;
    KillTimer(OUTBOX_TIMER);
    RunOutboxNow(false, false);
}

LRESULT CMainFrame::OnOutboxChanged(WPARAM, LPARAM)
{
    if (m_bOutbox && !m_bRunning)
        RefreshOutbox();
    return 0;
}

// Back: what waits goes at once, whatever the back-off says.
LRESULT CMainFrame::OnNetworkState(WPARAM wParam, LPARAM)
{
    if (m_bOutbox && static_cast<platform::NetworkState>(wParam) == platform::NetworkState::ONLINE && m_nWaiting > 0)
        RunOutboxNow(true, false);
    return 0;
}

LRESULT CMainFrame::OnNotificationClicked(WPARAM, LPARAM)
{
    OnOutbox();
    return 0;
}

void CMainFrame::RefreshOutbox()
{
    COutbox outbox;
    std::size_t nWaiting = outbox.CountWaiting();
    OutboxState state = outbox.GetState();
    // A new count replaces the one shown; what a run sent says so itself.
    if (nWaiting != m_nWaiting && nWaiting > 0)
        Notify(this, SLOT_COUNT, WaitingText(nWaiting));
    else if (nWaiting == 0 && m_nWaiting > 0)
        platform::CloseDesktopNotification(SLOT_COUNT);
    m_nWaiting = nWaiting;
    m_bPaused = state.bPaused;
    m_trayIcon.SetTooltipText(TooltipText(nWaiting, state.bPaused).c_str());
    if (COutboxDlg* open = COutboxDlg::Open(); open && open->GetSafeHwnd())
        open->Refresh();

    KillTimer(OUTBOX_TIMER);
    if (nWaiting == 0 || state.bPaused)
        return;
    std::time_t now = std::time(nullptr);
    long long wait = std::max<long long>(0, static_cast<long long>(state.nextTry) - now);
    // Whole seconds past the time, so that the run finds the back-off over.
    SetTimer(OUTBOX_TIMER, static_cast<UINT>(std::min<long long>(wait, 24 * 3600) * 1000 + 500));
}

void CMainFrame::RunOutboxNow(bool bNow, bool bUserAsked)
{
    if (m_bRunning)
        return;
    m_bRunning = true;
    COutbox outbox;
    if (bNow && !bUserAsked && outbox.GetState().bPaused) {
        m_bRunning = false;  // a refused password waits for the user
        return;
    }
    OutboxRun run = RunOutbox(outbox, ServerSettings::FromProfile(), nullptr, bNow);
    m_bRunning = false;

    if (run.nSent > 0) {
        Notify(this, SLOT_COUNT, SentText(run.nSent), run.nWaiting > 0 ? WaitingText(run.nWaiting) : "");
        m_nWaiting = run.nWaiting;  // told already
    }
    std::vector<const OutboxResult*> refused;
    for (const OutboxResult& r : run.messages)
        if (r.what == OutboxResult::UNSENT)
            refused.push_back(&r);
    if (refused.size() == 1)
        Notify(this, SLOT_FAILED, FailedText(refused[0]->subject, refused[0]->recipient, refused[0]->reason));
    else if (refused.size() > 1)
        Notify(this, SLOT_FAILED, "Could not send " + std::to_string(refused.size()) + " messages",
               "They are in the Outbox's Unsent list with the Post Server's replies.");
    if (run.bPaused && !m_bPaused)
        Notify(this, SLOT_PAUSED, "The Post Server refused the password",
               "The Outbox waits: correct the password in Options, or choose Send Now.");
    if (!run.bPaused)
        platform::CloseDesktopNotification(SLOT_PAUSED);
    if (run.nWaiting < m_nWaiting)
        m_nWaiting = run.nWaiting;
    RefreshOutbox();
}
