/*
 * Polls a sign-in its caller has already begun, on a timer, until it ends, the time limit passes
 * or the user cancels. Each way out stops the timer before closing the dialog, and the caller
 * reads the outcome after DoModal. Giving up early also cancels the sign-in.
 */
#include "options/sign_in_dlg.h"

#include "res/rc/options.h"

namespace {
constexpr UINT_PTR LISTEN_TIMER = 1;
// The listener is looked at this often; the dialog takes input in between.
constexpr UINT LISTEN_INTERVAL_MS = 100;
}  // namespace

BEGIN_MESSAGE_MAP(CSignInDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CSignInDlg::CSignInDlg(COAuthSignIn& signIn, CWnd* pParent) : CDialog(IDD_SIGN_IN_WAIT, pParent), m_signIn(signIn) {}

BOOL CSignInDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(SIGN_IN_TIME_LIMIT_MS);
    SetTimer(LISTEN_TIMER, LISTEN_INTERVAL_MS);
    return TRUE;
}

void CSignInDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != LISTEN_TIMER)
        return;
    COAuthSignIn::Step step = m_signIn.Wait(0, m_strResult);
    // The limit ends only a sign-in still waiting: an answer found on the first tick past m_end
    // counts.
    if (step == COAuthSignIn::WAITING && std::chrono::steady_clock::now() < m_end)
        return;
    KillTimer(LISTEN_TIMER);
    if (step == COAuthSignIn::WAITING) {
        m_signIn.Cancel();
        m_strResult = "No answer came from the browser in time; nothing was stored.";
    }
    m_bSignedIn = step == COAuthSignIn::SIGNED_IN;
    EndDialog(m_bSignedIn ? IDOK : IDCANCEL);
}

void CSignInDlg::OnCancel()
{
    KillTimer(LISTEN_TIMER);
    m_signIn.Cancel();
    // Left empty, so that CSettings3::OnSignIn shows no message after a cancel.
    m_strResult.clear();
    CDialog::OnCancel();
}
