/*
 * Runs the compose window: fills its fields from the history lists, a queued request or a kept
 * draft, lays it out as parts appear, and sends what it holds. Changes lead to OnFieldChange,
 * whose timer ends in SaveDraftNow, so the draft file trails the screen. m_draft is this
 * composer's own file, m_offered one left behind by another and shown for restoring or discarding.
 * OnOK gathers and checks the message and stays in Deliver until the send ends; m_bSending and
 * m_bCancelSend let OnCancel stop that send instead of closing. Layout works from the positions
 * OnInitDialog recorded, so these must be taken before anything moves.
 */
#include "compose/new_mail_dlg.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compose/history.h"
#include "mail/attachment.h"
#include "mail/deliver.h"
#include "mail/outbox.h"
#include "mail/smtp_message.h"
#include "platform/drop_files.h"
#include "platform/file_dialog.h"
#include "platform/wait_cancel.h"
#include "platform/winapp.h"
#include "res/rc/compose.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CNewMailDlg, CDialog)
    ON_WM_SIZE()
    ON_CBN_KILLFOCUS(IDC_ADDRESS, OnKillFocusAddress)
    ON_CBN_KILLFOCUS(IDC_SUBJECT, OnKillFocusSubject)
    ON_CBN_KILLFOCUS(IDC_TO, OnKillFocusTo)
    ON_CONTROL(CBN_SELCHANGE, IDC_TO, OnSelChangeTo)
    ON_CBN_KILLFOCUS(IDC_CC, OnKillFocusCc)
    ON_CBN_KILLFOCUS(IDC_BCC, OnKillFocusBcc)
    ON_CBN_EDITCHANGE(IDC_SUBJECT, OnEditChangeSubject)
    ON_CBN_EDITCHANGE(IDC_TO, OnFieldChange)
    ON_CBN_EDITCHANGE(IDC_ADDRESS, OnFieldChange)
    ON_CBN_EDITCHANGE(IDC_CC, OnFieldChange)
    ON_CBN_EDITCHANGE(IDC_BCC, OnFieldChange)
    ON_CONTROL(CBN_SELCHANGE, IDC_ADDRESS, OnFieldChange)
    ON_CONTROL(CBN_SELCHANGE, IDC_SUBJECT, OnFieldChange)
    ON_EN_CHANGE(IDC_BODY, OnFieldChange)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_DRAFT_RESTORE, OnRestoreDraft)
    ON_BN_CLICKED(IDC_DRAFT_DISCARD, OnDiscardDraft)
    ON_BN_CLICKED(IDC_SHOW_COPIES, OnShowCopies)
    ON_BN_CLICKED(IDC_ATTACH, OnAttach)
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
END_MESSAGE_MAP()

CNewMailDlg::CNewMailDlg(CWnd* pParent) : CDialog(IDD_NEW_MAIL, pParent) {}

namespace {
// Composers open now, in the order they opened (each command opens its own).
std::vector<CNewMailDlg*> g_open;
// What the next composers to open are filled in with.
std::deque<ComposeRequest> g_requests;

// The newest entry counts too: with 50 stored, sending to a new name drops the oldest.
constexpr int kMaxSentTo = 50;

// A change is written this long after it, however fast the typing goes on.
constexpr UINT_PTR DRAFT_TIMER = 1;
constexpr UINT DRAFT_DELAY_MS = 1000;

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// "04:12" today, "2 Jan 04:12" before.
std::string WhenSaved(long long savedAt)
{
    std::time_t then = static_cast<std::time_t>(savedAt), now = std::time(nullptr);
    std::tm t{}, n{};
    localtime_r(&then, &t);
    localtime_r(&now, &n);
    char text[32];
    // The day of the year alone would also match the same day of another year.
    bool today = t.tm_year == n.tm_year && t.tm_yday == n.tm_yday;
    std::strftime(text, sizeof text, today ? "%H:%M" : "%e %b %H:%M", &t);
    std::string s = text;
    // %e pads a one-digit day with a blank, so " 2 Jan 04:12" loses its first character here; a
    // text that starts with a digit stays whole.
    return s.substr(s.find_first_not_of(' '));
}

std::string ReadText(const std::string& path, std::string& problem)
{
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened is a problem; an empty one simply gives an empty text.
    if (!in) {
        problem = "The body file " + path + " cannot be read.";
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Joined(const std::vector<std::string>& members)
{
    std::string out;
    for (const std::string& m : members)
        out += (out.empty() ? "" : ", ") + m;
    return out;
}

// The controls below the body, and the body itself, by what moves them.
bool IsButton(int id) { return id == IDOK || id == IDCANCEL || id == IDC_SHOW_COPIES || id == IDC_ATTACH; }
}  // namespace

CNewMailDlg::~CNewMailDlg()
{
    // g_open holds bare pointers, so a composer must leave it before it is gone, or Latest could
    // return a dead one.
    std::erase(g_open, this);
    // The callback OnOK sets captures this and must not outlive it.
    SetCancelWhileWaiting(nullptr, nullptr);
}

// A composer counts from its OnInitDialog to its destructor. When the newest goes, the one opened
// before it is the latest again.
CNewMailDlg* CNewMailDlg::Latest() { return g_open.empty() ? nullptr : g_open.back(); }

// Requests are handed out in the order they came, one to each composer as it runs OnInitDialog, so
// a request must be queued before its composer opens.
void CNewMailDlg::QueueRequest(ComposeRequest request) { g_requests.push_back(std::move(request)); }

void CNewMailDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnSend);
    DDX_Control(pDX, IDCANCEL, m_btnClose);
    DDX_Control(pDX, IDC_BODY, m_editBody);
    DDX_Control(pDX, IDC_ADDRESS, m_comboAddress);
    DDX_Control(pDX, IDC_SUBJECT, m_comboSubject);
    DDX_Control(pDX, IDC_TO, m_comboTo);
    DDX_Control(pDX, IDC_CC, m_comboCc);
    DDX_Control(pDX, IDC_BCC, m_comboBcc);
    DDX_Control(pDX, IDC_ATTACHMENTS, m_listFiles);
    DDX_Control(pDX, IDC_DRAFT_TEXT, m_staticDraft);
    DDX_Control(pDX, IDC_DRAFT_RESTORE, m_btnRestore);
    DDX_Control(pDX, IDC_DRAFT_DISCARD, m_btnDiscard);
}

BOOL CNewMailDlg::OnInitDialog()
{
    // Binds the controls through DoDataExchange; the members used below have no window before it.
    CDialog::OnInitDialog();
    g_open.push_back(this);
    HICON hIcon = LoadIcon(IDI_NEW_MAIL);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
    LoadHistory(HISTORY_TO, m_comboTo);
    LoadHistory(HISTORY_ADDRESS, m_comboAddress);
    LoadHistory(HISTORY_SUBJECT, m_comboSubject);
    LoadHistory(settings::HISTORY_CC, m_comboCc);
    LoadHistory(settings::HISTORY_BCC, m_comboBcc);

    CRect client;
    GetClientRect(&client);
    // Layout computes from this size and the places below, never from where the controls stand
    // now, so repeated calls do not drift.
    m_templateClient = {client.Width(), client.Height()};
    for (int id : {IDC_TO, IDC_ADDRESS, IDC_CC_LABEL, IDC_CC, IDC_BCC_LABEL, IDC_BCC, IDC_SUBJECT_LABEL, IDC_SUBJECT, IDC_BODY,
                   IDC_ATTACHMENTS_LABEL, IDC_ATTACHMENTS, IDC_STATUS, IDOK, IDCANCEL, IDC_SHOW_COPIES, IDC_ATTACH,
                   IDC_DRAFT_TEXT, IDC_DRAFT_RESTORE, IDC_DRAFT_DISCARD}) {
        CWnd* item = GetDlgItem(id);
        if (!item)
            continue;
        CRect r;
        item->GetWindowRect(&r);
        ScreenToClient(&r);
        m_places.push_back({id, r});
    }
    DragAcceptFiles(GetSafeHwnd(), TRUE);
    // Only after the places are recorded: filling in a request can show the copy lines, the file
    // list or the status, and each of these calls Layout.
    if (!g_requests.empty()) {
        ComposeRequest request = std::move(g_requests.front());
        g_requests.pop_front();
        ApplyRequest(request);
    }
    OfferKeptDraft();
    return TRUE;
}

CDraft CNewMailDlg::CollectDraft() const
{
    // The same fields in the same order each time, so that equal contents serialize to equal
    // bytes; SaveDraftNow relies on that when it compares with m_strSent.
    CDraft draft;
    draft.Set("To", m_comboTo.GetWindowText());
    draft.Set("Address", m_comboAddress.GetWindowText());
    draft.Set("Cc", m_comboCc.GetWindowText());
    draft.Set("Bcc", m_comboBcc.GetWindowText());
    draft.Set("Subject", m_comboSubject.GetWindowText());
    draft.Set("Body", m_editBody.GetWindowText());
    // Add and not Set, which would leave only the last path of each name. The draft holds paths,
    // not the files' contents.
    for (const AttachedFile& f : m_files)
        draft.Add(f.bFromLink ? "Link Attachment" : "Attachment", f.path);
    return draft;
}

void CNewMailDlg::FillFromDraft(const CDraft& draft)
{
    m_comboTo.SetWindowText(draft.Get("To"));
    m_comboAddress.SetWindowText(draft.Get("Address"));
    if (!draft.Get("Cc").empty() || !draft.Get("Bcc").empty())
        ShowCopyLines();
    m_comboCc.SetWindowText(draft.Get("Cc"));
    m_comboBcc.SetWindowText(draft.Get("Bcc"));
    m_comboSubject.SetWindowText(draft.Get("Subject"));
    m_editBody.SetWindowText(draft.Get("Body"));
    // The draft's files replace the ones attached now. AttachFile checks each path anew, so one
    // that has become a problem since the save is left out.
    m_files.clear();
    for (const std::string& path : draft.GetAll("Attachment"))
        AttachFile(path, false);
    for (const std::string& path : draft.GetAll("Link Attachment"))
        AttachFile(path, true);
    // AttachFile refreshes the list only when it adds a file; a draft without any would otherwise
    // leave the old lines showing.
    RefreshFileList();
    OnEditChangeSubject();
}

BOOL CNewMailDlg::HoldsTypedText() const
{
    // Recipients alone do not count: a composer with only To, Address, Cc or Bcc filled in keeps
    // no draft.
    return !Blank(m_comboSubject.GetWindowText()) || !Blank(m_editBody.GetWindowText()) || !m_files.empty();
}

void CNewMailDlg::SaveDraftNow()
{
    KillTimer(DRAFT_TIMER);
    // Cleared before the save, so that the next change starts a new timer.
    m_bDraftDue = FALSE;
    // When the text has been emptied again, or is still exactly what was sent, the file of an
    // earlier save is removed too.
    CDraft draft = CollectDraft();
    // A composer left open after a send still shows what went: that is no draft.
    if (HoldsTypedText() && draft.Serialize() != m_strSent)
        m_draft.Save(draft);  // a failed save keeps the text on screen, as before
    else
        m_draft.Remove();
}

void CNewMailDlg::OnFieldChange()
{
    // One timer for a burst of changes: the typing itself only sets a flag.
    if (m_bDraftDue || !m_hWnd)
        return;
    // While this is set further changes need nothing, because the save collects the fields as they
    // stand when the timer fires. Ten keystrokes within the second give one save.
    m_bDraftDue = TRUE;
    SetTimer(DRAFT_TIMER, DRAFT_DELAY_MS);
}

void CNewMailDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == DRAFT_TIMER)
        SaveDraftNow();
}

void CNewMailDlg::OfferKeptDraft()
{
    // Lets go of an earlier offer first, so that its lock is not lost from sight when m_offered
    // takes another file.
    m_offered.Keep();
    if (!CDraftFile::TakeKept(m_offered, m_offeredDraft)) {
        ShowDraftLine(FALSE);
        return;
    }
    std::string subject = m_offeredDraft.Get("Subject");
    // With a subject of "Lunch" this reads "Kept from 04:12: Lunch", without one just "Kept from
    // 04:12".
    std::string text = "Kept from " + WhenSaved(m_offered.SavedAt()) + (Blank(subject) ? "" : ": " + subject);
    m_staticDraft.SetWindowText(text);
    ShowDraftLine(TRUE);
}

void CNewMailDlg::ShowDraftLine(BOOL bShow)
{
    m_staticDraft.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    m_btnRestore.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    m_btnDiscard.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    // No growth: the offer takes its room from the body and gives it back when hidden.
    Layout(false);
}

void CNewMailDlg::OnRestoreDraft()
{
    if (!m_offered.IsHeld())
        return;
    // What this composer holds already stays a draft of its own, offered next time.
    SaveDraftNow();
    // The own file must be let go before m_draft is overwritten, or its lock and name would go
    // with it while the offer is taken over.
    m_draft.Keep();
    // The file comes over with its lock, so later saves of this composer write to the restored
    // draft's own file.
    m_draft = std::move(m_offered);
    m_offered = CDraftFile();
    FillFromDraft(m_offeredDraft);
    m_offeredDraft = CDraft();
    // Filling the fields has started the timer through OnFieldChange, but the file already holds
    // this text.
    KillTimer(DRAFT_TIMER);
    m_bDraftDue = FALSE;
    ShowDraftLine(FALSE);
    m_editBody.SetFocus();
}

void CNewMailDlg::OnDiscardDraft()
{
    m_offered.Remove();
    m_offeredDraft = CDraft();
    // Goes on to the next newest kept draft, so several can be discarded one after the other. The
    // focus moves to the body only when none is left to offer.
    OfferKeptDraft();
    if (!m_staticDraft.IsWindowVisible())
        m_editBody.SetFocus();
}

void CNewMailDlg::ApplyRequest(const ComposeRequest& request)
{
    const MailtoRequest& f = request.fields;
    // One address with no name goes into Address as typed; the To field's name stays
    // the user's to give.
    m_comboAddress.SetWindowText(Joined(f.to));
    if (!f.cc.empty() || !f.bcc.empty()) {
        ShowCopyLines();
        m_comboCc.SetWindowText(Joined(f.cc));
        m_comboBcc.SetWindowText(Joined(f.bcc));
    }
    // The title is set here as OnEditChangeSubject sets it for typing; without a subject the
    // window keeps the title it has.
    if (!f.subject.empty()) {
        m_comboSubject.SetWindowText(f.subject);
        SetWindowText(f.subject);
    }
    // The link's own body comes first and the file's text follows it directly, with nothing put
    // between them.
    std::string body = f.body;
    std::vector<std::string> problems = f.problems;
    if (!request.bodyFile.empty()) {
        std::string problem;
        body += ReadText(request.bodyFile, problem);
        if (!problem.empty())
            problems.push_back(problem);
    }
    if (!body.empty())
        m_editBody.SetWindowText(body);
    // AttachFile leaves its reason in m_strStatus, where the next call overwrites it, so each
    // reason is copied at once.
    for (const std::string& path : request.files)
        if (!AttachFile(path, false))
            problems.push_back(m_strStatus);
    for (const std::string& path : f.attachments)
        if (!AttachFile(path, true))
            problems.push_back(m_strStatus);
    std::string line;
    for (const std::string& p : problems)
        line += (line.empty() ? "" : " ") + p;
    // Set last, because every file that was added has put the list's total in the status line.
    // With no problem that total stays.
    SetStatus(line.empty() ? m_strStatus : line);
}

// On FALSE the reason is in m_strStatus, which ApplyRequest and OnDropFiles read. A new file is
// shown, counted and made part of the next draft save.
BOOL CNewMailDlg::AttachFile(const std::string& path, bool bFromLink)
{
    unsigned long long nSize = 0;
    std::string problem = AttachmentProblem(path, &nSize);
    if (!problem.empty()) {
        SetStatus(problem);
        return FALSE;
    }
    // Compared as text, so two spellings of one path are two files. The entry already there keeps
    // its mark: a file the user attached first does not become one from the link.
    for (const AttachedFile& f : m_files)
        if (f.path == path)
            return TRUE;  // once is enough
    m_files.push_back({path, nSize, bFromLink});
    RefreshFileList();
    OnFieldChange();
    return TRUE;
}

// Steps of 1024 with one decimal: 1023 gives "1023 bytes", 1536 gives "1.5 KB" and 1048576 gives
// "1.0 MB".
std::string CNewMailDlg::SizeText(unsigned long long n) const
{
    char text[32];
    if (n < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", n);
    else if (n < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", n / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", n / (1024.0 * 1024.0));
    return text;
}

void CNewMailDlg::RefreshFileList()
{
    // Read before ResetContent clears it.
    int nSel = m_listFiles.GetCurSel();
    m_listFiles.ResetContent();
    unsigned long long nEncoded = 0;
    for (const AttachedFile& f : m_files) {
        std::string line = AttachmentName(Attachment{f.path, ""}) + "  (" + SizeText(f.nSize) + ")";
        if (f.bFromLink)
            line = "[from the link] " + line + "  " + f.path;
        m_listFiles.AddString(line);
        // Base64 makes four characters of three bytes, so the total in the status line is larger
        // than the sizes in the list added up.
        nEncoded += Base64WireSize(f.nSize);
    }
    // The index is kept while it still exists: removing the first of three files selects the one
    // that moved up, removing the last falls back to the first.
    if (!m_files.empty())
        m_listFiles.SetCurSel(nSel >= 0 && nSel < static_cast<int>(m_files.size()) ? nSel : 0);
    bool bShow = !m_files.empty();
    // Asked before ShowWindow changes it. Only a list that goes away clears the status below;
    // without this, a refresh with no files would wipe an unrelated message.
    bool bWasShown = m_listFiles.IsWindowVisible();
    m_listFiles.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    if (CWnd* label = GetDlgItem(IDC_ATTACHMENTS_LABEL))
        label->ShowWindow(SW_HIDE);  // names the list for screen readers only
    if (bShow) {
        std::string body;
        m_editBody.GetWindowText(body);
        bool bLinked = false;
        for (const AttachedFile& f : m_files)
            bLinked = bLinked || f.bFromLink;
        SetStatus(std::to_string(m_files.size()) + (m_files.size() == 1 ? " file" : " files") + ", about " +
                  SizeText(nEncoded + body.size() + 1024) + " as sent." +
                  (bLinked ? " Files marked [from the link] go only when you press Send." : ""));
    } else if (bWasShown) {
        SetStatus("");
    }
    // The window changes its height only when the list appears or goes; one more file in a visible
    // list leaves it alone.
    Layout(bShow != bWasShown);
}

void CNewMailDlg::RemoveSelectedFile()
{
    int n = m_listFiles.GetCurSel();
    // No selection is negative, and nothing is removed then.
    if (n < 0 || n >= static_cast<int>(m_files.size()))
        return;
    m_files.erase(m_files.begin() + n);
    RefreshFileList();
    OnFieldChange();
    // The list has just been hidden, so the focus must go to a control that still shows.
    if (m_files.empty())
        m_editBody.SetFocus();
}

void CNewMailDlg::SetStatus(const std::string& text)
{
    // Stored before Layout runs, which decides from this text whether the status line gets room.
    m_strStatus = text;
    SetDlgItemText(IDC_STATUS, text);
    CWnd* status = GetDlgItem(IDC_STATUS);
    if (!status)
        return;
    bool bShow = !text.empty();
    // Only appearing or going changes the layout, so the progress texts of a send do not move the
    // window's parts.
    if (bShow == (status->IsWindowVisible() != FALSE))
        return;
    status->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    Layout(true);
}

void CNewMailDlg::ShowCopyLines()
{
    if (m_bCopyLines)
        return;
    // Set before Layout, which reads it. Nothing in this class clears it, so the lines stay once
    // shown.
    m_bCopyLines = true;
    for (int id : {IDC_CC_LABEL, IDC_CC, IDC_BCC_LABEL, IDC_BCC})
        if (CWnd* w = GetDlgItem(id))
            w->ShowWindow(SW_SHOW);
    if (CWnd* button = GetDlgItem(IDC_SHOW_COPIES))
        button->EnableWindow(FALSE);
    Layout(true);
}

void CNewMailDlg::Layout(bool bGrow)
{
    // A size message can arrive while the dialog is still being set up, before OnInitDialog has
    // recorded the places.
    if (m_places.empty())
        return;
    auto place = [this](int id) {
        for (const Place& p : m_places)
            if (p.id == id)
                return p.rect;
        // A control that was not found has no place; its empty rectangle counts as height zero.
        return CRect();
    };
    const CRect to = place(IDC_TO), address = place(IDC_ADDRESS), subject = place(IDC_SUBJECT), body = place(IDC_BODY);
    const CRect send = place(IDOK);
    const int row = address.top - to.top;  // one line of fields
    const int gap = send.top - body.bottom;
    const bool bList = !m_files.empty();
    const bool bStatus = !m_strStatus.empty();
    const int listHeight = place(IDC_ATTACHMENTS).Height();
    const int statusHeight = place(IDC_STATUS).Height();
    // With a row of 20, a gap of 6, a list of 60 and a status line of 12, all parts shown give 40
    // above and 66 + 18 = 84 below, 124 in all.
    const int extraTop = m_bCopyLines ? 2 * row : 0;
    const int extraBottom = (bList ? listHeight + gap : 0) + (bStatus ? statusHeight + gap : 0);

    // The window keeps the body's height as the parts appear; the template's size
    // stays the least it may have.
    int added = extraTop + extraBottom;
    CRect client;
    GetClientRect(&client);
    if (bGrow && added != m_nAddedHeight) {
        CPoint origin(0, 0);
        ClientToScreen(&origin);
        // Only the difference to the last layout is applied: from 0 to 40 added, a height of 300
        // becomes 340, and going back to 0 makes it 300 again.
        int height = std::max<int>(m_templateClient.cy, client.Height() + added - m_nAddedHeight);
        MoveWindow(origin.x, origin.y, client.Width(), height);
        GetClientRect(&client);
    }
    // Recorded without growth too, so that a later Layout(true) adds only what has changed since.
    m_nAddedHeight = added;
    // How far the window now differs from the template; everything below adds these to template
    // positions.
    const int dx = client.Width() - m_templateClient.cx;
    const int dy = client.Height() - m_templateClient.cy;

    auto move = [this](int id, int left, int top, int width, int height) {
        // At least one pixel each way, so a very small window cannot give a negative size.
        if (CWnd* w = GetDlgItem(id))
            w->MoveWindow(left, top, std::max(width, 1), std::max(height, 1));
    };
    // The fields stretch with the width; Cc and Bcc take the subject's old place.
    for (int id : {IDC_TO, IDC_ADDRESS}) {
        CRect r = place(id);
        move(id, r.left, r.top, r.Width() + dx, r.Height());
    }
    CRect ccLabel = place(IDC_CC_LABEL), bccLabel = place(IDC_BCC_LABEL);
    move(IDC_CC_LABEL, ccLabel.left, ccLabel.top, ccLabel.Width(), ccLabel.Height());
    // Cc and Bcc are placed even while hidden, so they stand right the moment ShowCopyLines shows
    // them.
    move(IDC_CC, subject.left, subject.top, subject.Width() + dx, place(IDC_CC).Height());
    move(IDC_BCC_LABEL, bccLabel.left, ccLabel.top + row, bccLabel.Width(), bccLabel.Height());
    move(IDC_BCC, subject.left, subject.top + row, subject.Width() + dx, place(IDC_BCC).Height());
    move(IDC_SUBJECT, subject.left, subject.top + extraTop, subject.Width() + dx, subject.Height());
    CRect subjectLabel = place(IDC_SUBJECT_LABEL);
    move(IDC_SUBJECT_LABEL, subjectLabel.left, subjectLabel.top + extraTop, subjectLabel.Width(), subjectLabel.Height());

    // From the bottom up: the buttons, the line, the list, and the body takes the rest.
    int bottom = send.top + dy;
    for (const Place& p : m_places)
        if (IsButton(p.id))
            move(p.id, p.rect.left, p.rect.top + dy, p.rect.Width(), p.rect.Height());
    // y is the lower edge of the space still free. With the buttons at 300, a gap of 6, a status
    // of 12 and a list of 60, the status goes to 282, the list to 216, and the body ends at 210.
    int y = bottom - gap;
    if (bStatus) {
        y -= statusHeight;
        move(IDC_STATUS, body.left, y, body.Width() + dx, statusHeight);
        y -= gap;
    }
    if (bList) {
        y -= listHeight;
        move(IDC_ATTACHMENTS, body.left, y, body.Width() + dx, listHeight);
        y -= gap;
    }
    // A kept draft's offer sits over the foot of the message, its buttons at the right.
    if (m_staticDraft.GetSafeHwnd() && m_staticDraft.IsWindowVisible()) {
        CRect text = place(IDC_DRAFT_TEXT), restore = place(IDC_DRAFT_RESTORE), discard = place(IDC_DRAFT_DISCARD);
        // One shift moves the text and both buttons together, so that the buttons' foot meets the
        // free space's lower edge. The text stretches with the width while the buttons keep their
        // size and follow the right edge.
        int shift = y - restore.bottom;
        move(IDC_DRAFT_TEXT, text.left, text.top + shift, text.Width() + dx, text.Height());
        move(IDC_DRAFT_RESTORE, restore.left + dx, restore.top + shift, restore.Width(), restore.Height());
        move(IDC_DRAFT_DISCARD, discard.left + dx, discard.top + shift, discard.Width(), discard.Height());
        // Two dialog units above it.
        y = restore.top + shift - (restore.Height() + 6) / 7;
    }
    int bodyTop = body.top + extraTop;
    // The body keeps at least one field row of height, however little is left.
    move(IDC_BODY, body.left, bodyTop, body.Width() + dx, std::max(y - bodyTop, row));
}

void CNewMailDlg::OnSize(UINT, int, int)
{
    Default();
    // Without growth: the user's size is taken as it is, and a resize made by Layout itself does
    // not start another.
    Layout(false);
}

BOOL CNewMailDlg::PreTranslateMessage(MSG* pMsg)
{
    // The key counts only with the focus in the file list; in the fields Delete still edits text.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_DELETE && pMsg->hwnd == m_listFiles.GetSafeHwnd()) {
        RemoveSelectedFile();
        return TRUE;
    }
    // Files a link named go only on the user's own press of Send, never on an
    // Enter typed into a field.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && pMsg->hwnd != m_btnSend.GetSafeHwnd()) {
        for (const AttachedFile& f : m_files)
            if (f.bFromLink) {
                // In the body Enter belongs to the text and sends nothing, so it goes on as usual.
                bool bMultiLine = pMsg->hwnd == m_editBody.GetSafeHwnd();
                if (bMultiLine)
                    return CDialog::PreTranslateMessage(pMsg);
                SetStatus("Files named by the link are attached: press Send to send them.");
                // Taken as handled, so the dialog does not turn the key into a press of its Send
                // button.
                return TRUE;
            }
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CNewMailDlg::OnShowCopies()
{
    ShowCopyLines();
    m_comboCc.SetFocus();
}

void CNewMailDlg::OnAttach()
{
    CFileDialog dlg(TRUE, OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, this);
    dlg.m_strTitle = "Attach Files";
    if (dlg.DoModal() != IDOK)
        return;
    for (const std::string& path : dlg.GetPathNames())
        AttachFile(path);
}

LRESULT CNewMailDlg::OnDropFiles(WPARAM wParam, LPARAM)
{
    auto hDrop = reinterpret_cast<HDROP>(wParam);
    std::string unused;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT n = DragQueryFile(hDrop, 0xFFFFFFFF, unused);
    // Gathered during the loop and shown after it, since each further file that is added writes
    // its own status.
    std::vector<std::string> refused;
    for (UINT i = 0; i < n; ++i) {
        std::string path;
        DragQueryFile(hDrop, i, path);
        if (!AttachFile(path))
            refused.push_back(m_strStatus);
    }
    if (!refused.empty()) {
        std::string line;
        for (const std::string& r : refused)
            line += (line.empty() ? "" : " ") + r;
        SetStatus(line);
    }
    return 0;
}

void CNewMailDlg::OnCancel()
{
    // While a send runs, Close and Escape give it up; the composer stays.
    if (m_bSending) {
        // Only a flag: OnOK is still running in Deliver, which asks for it through
        // watch.cancelled, so the dialog must not end here.
        m_bCancelSend = true;
        return;
    }
    // Saves at once what the timer has not written yet. Then both locks are let go, so that the
    // next composer can offer this draft and one that was offered here but not taken.
    SaveDraftNow();
    m_draft.Keep();
    m_offered.Keep();
    CDialog::OnCancel();
}

void CNewMailDlg::OnOK()
{
    // The window can still receive a command while Deliver runs; a second one must not start
    // another send.
    if (m_bSending)
        return;
    CWinApp* pApp = AfxGetApp();

    std::string strTo, strSubject, strBody, strAddress, strCc, strBcc;
    m_comboTo.GetWindowText(strTo);
    m_comboSubject.GetWindowText(strSubject);
    m_editBody.GetWindowText(strBody);
    m_comboAddress.GetWindowText(strAddress);
    m_comboCc.GetWindowText(strCc);
    m_comboBcc.GetWindowText(strBcc);

    {
        // Before any connection, whatever comes of it.
        CHistorySave save;
        SaveHistory(HISTORY_TO, m_comboTo);
        SaveHistory(HISTORY_ADDRESS, m_comboAddress);
        SaveHistory(HISTORY_SUBJECT, m_comboSubject);
        // Lines that were never shown have nothing new, so their stored lists are left alone.
        if (m_bCopyLines) {
            SaveHistory(settings::HISTORY_CC, m_comboCc);
            SaveHistory(settings::HISTORY_BCC, m_comboBcc);
        }
    }

    // Every address and file is checked before anything connects. Built anew for each
    // use: a body is read once.
    std::string error;
    // Returns false with the reason in error. It works from the texts copied above, not from the
    // controls, so a second call builds the same message.
    auto submissionOf = [&](Submission& submission) {
        submission.SetReturnPath(ProfileReturnAddress());
        std::vector<std::string> members = SplitAddressField(strAddress);
        // With a second member or a '<' in the field, the addresses bring their own names, and the
        // To field's text does not go into the message.
        if (members.size() <= 1 && strAddress.find('<') == std::string::npos) {
            // One bare address: the To field's name goes with it, as it always has.
            submission.AddRecipient(RecipientKind::TO, strAddress, strTo);
        } else if (!AddRecipientsFromField(submission, RecipientKind::TO, strAddress, error)) {
            return false;
        }
        if (!AddRecipientsFromField(submission, RecipientKind::CC, strCc, error) ||
            !AddRecipientsFromField(submission, RecipientKind::BCC, strBcc, error))
            return false;
        for (const AttachedFile& f : m_files)
            submission.attachments.push_back(Attachment{f.path, ""});
        submission.subject = strSubject;
        // Only the message gets the appended text; the field keeps what was typed.
        submission.body = TextBody(strBody + ProfileAppendedText());
        return true;
    };
    Submission submission;
    if (!submissionOf(submission)) {
        AfxMessageBox(error, MB_OK);
        return;
    }
    // Checked again, as a file may have changed or gone since it was attached.
    for (const AttachedFile& f : m_files) {
        std::string problem = AttachmentProblem(f.path);
        if (!problem.empty()) {
            SetStatus(problem);
            AfxMessageBox(problem, MB_OK);
            return;
        }
    }
    // No server may be handed a recipient it would take for nobody; the header's
    // texts are judged by the send, as they always were.
    if (const char* fault = EnvelopeFault(submission)) {
        AfxMessageBox(fault, MB_OK);
        return;
    }

    pApp->BeginWaitCursor();
    ServerSettings server = ServerSettings::FromProfile();
    std::string host = server.strServer;
    SendWatch watch;
    // No real percentage, so the first one is shown even when it is 0.
    int nLastPercent = -1;
    watch.progress = [&](SendWatch::Phase phase, unsigned long long nSent, unsigned long long nTotal) {
        if (phase == SendWatch::CONNECTING) {
            SetStatus("Connecting to " + host + "...");
            return;
        }
        // 512 of 2048 bytes give 25. A total of zero counts as done, which also avoids a division
        // by zero.
        int percent = nTotal ? static_cast<int>(nSent * 100 / nTotal) : 100;
        if (percent != nLastPercent) {
            nLastPercent = percent;
            SetStatus("Sending... " + std::to_string(percent) + " %");
        }
    };
    // A cancel left over from an earlier send would stop this one at once.
    m_bCancelSend = false;
    watch.cancelled = [this] { return m_bCancelSend; };
    m_bSending = true;
    m_btnSend.EnableWindow(FALSE);
    SetCancelWhileWaiting(GetSafeHwnd(), [this] { m_bCancelSend = true; });
    // Taken before Deliver, whose progress overwrites the status; the failure paths below put it
    // back.
    std::string before = m_strStatus;
    Outcome outcome = Deliver(submission, server, nullptr, &watch);
    // Everything set up for the send is undone before the outcome is looked at, because the
    // branches below return early or show message boxes.
    SetCancelWhileWaiting(nullptr, nullptr);
    m_bSending = false;
    m_btnSend.EnableWindow(TRUE);
    pApp->EndWaitCursor();

    // Only with a single recipient is it clear which address the To name belongs to.
    if (outcome.Sent() && submission.recipients.size() == 1)
        RememberSentTo(strTo, submission.recipients[0].address);
    if (outcome.Sent()) {
        // Sent: nothing is left to keep.
        KillTimer(DRAFT_TIMER);
        m_bDraftDue = FALSE;
        m_draft.Remove();
        // The composer may stay open with this text; until something in it changes, SaveDraftNow
        // takes it for no draft.
        m_strSent = CollectDraft().Serialize();
    } else if (!outcome.bCancelled && VerdictOf(outcome) == OutboxVerdict::KEEP &&
               (outcome.result == Outcome::TEMPORARY || outcome.nReplyCode == 0)) {
        // No network, a refused connection, a 4xx reply. Enter goes back to the message,
        // as its OK did before.
        SetStatus(before);
        // A setting of 1 keeps the message without asking. Otherwise No is the default button.
        bool keep = settings::Read(settings::COMPOSER_KEEP) == 1 ||
                    AfxMessageBox(outcome.text + "\n\nKeep the message in the Outbox? It is sent as soon as the Post "
                                                 "Server can be reached. No goes back to the message.",
                                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
        std::string id, why;
        Submission again;
        // Nothing is built unless the message is to be kept. It needs a Submission of its own,
        // since Deliver has been given the first.
        if (keep && submissionOf(again) && COutbox().Keep(again, outcome.text, id, why)) {
            KillTimer(DRAFT_TIMER);
            m_bDraftDue = FALSE;
            // The Outbox holds the message now; a draft left beside it would be offered again by
            // the next composer.
            m_draft.Remove();
            CDialog::OnOK();
        } else if (keep) {
            AfxMessageBox("The message cannot be kept in the Outbox.\n" + why, MB_ICONEXCLAMATION);
        }
        return;
    }
    if (outcome.step != Outcome::NONE) {
        // A failed goodbye after the message was taken: said, and the composer stays.
        SetStatus(outcome.bCancelled ? outcome.text : before);
        if (!outcome.bCancelled)
            AfxMessageBox(outcome.text, MB_OK);
        return;
    }
    // Only a send without any failed step gets here; a setting other than 0 then closes the
    // composer.
    if (settings::Read(settings::CLOSE) != 0) {
        CDialog::OnOK();
        return;
    }
    std::time_t now = std::time(nullptr);
    char clock[16] = "";
    std::strftime(clock, sizeof clock, "%H:%M", std::localtime(&now));
    const Recipient& first = submission.recipients[0];
    std::string whom = first.name.empty() ? first.address : first.name;
    // Three recipients read as the first one's name, or its address if it has none, "and 2 more".
    if (submission.recipients.size() > 1)
        whom += " and " + std::to_string(submission.recipients.size() - 1) + " more";
    SetStatus("Sent to " + whom + " at " + clock);
}

void CNewMailDlg::RememberSentTo(const std::string& name, const std::string& address)
{
    // The tab divides name from address in an entry, so a name holding one could not be read back.
    if (name.empty() || address.empty() || name.find('\t') != std::string::npos)
        return;
    // Newest first and one entry to a name: with A, B, C stored, sending to B gives B, A, C. The
    // old entries are all read before any is written, since the new ones reuse their indexes.
    std::vector<std::string> entries{name + "\t" + address};
    int n = settings::Read(settings::HistoryCount(settings::HISTORY_SENT_TO));
    for (int i = 0; i < n && static_cast<int>(entries.size()) < kMaxSentTo; ++i) {
        std::string e = settings::ReadHistoryEntry(settings::HISTORY_SENT_TO, i);
        if (!e.empty() && e.substr(0, e.find('\t')) != name)
            entries.push_back(e);
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        settings::WriteHistoryEntry(settings::HISTORY_SENT_TO, static_cast<int>(i), entries[i]);
    // The count goes last, when the entries it covers have been written.
    settings::Write(settings::HistoryCount(settings::HISTORY_SENT_TO), static_cast<int>(entries.size()));
}

void CNewMailDlg::FillAddressFromName()
{
    std::string name, address;
    m_comboTo.GetWindowText(name);
    m_comboAddress.GetWindowText(address);
    // An address the user typed is never replaced: the field must be empty or still hold what was
    // filled in here before.
    if (name.empty() || (!address.empty() && address != m_strFilledAddress))
        return;
    int n = settings::Read(settings::HistoryCount(settings::HISTORY_SENT_TO));
    for (int i = 0; i < n; ++i) {
        std::string e = settings::ReadHistoryEntry(settings::HISTORY_SENT_TO, i);
        std::size_t tab = e.find('\t');
        if (tab != std::string::npos && e.substr(0, tab) == name) {
            // Remembered so that picking another name may replace this address, as long as the
            // user has not changed it.
            m_strFilledAddress = e.substr(tab + 1);
            m_comboAddress.SetWindowText(m_strFilledAddress);
            return;
        }
    }
}

void CNewMailDlg::OnKillFocusAddress() { RememberEntry(m_comboAddress); }

void CNewMailDlg::OnKillFocusSubject() { RememberEntry(m_comboSubject); }

void CNewMailDlg::OnKillFocusTo()
{
    RememberEntry(m_comboTo);
    FillAddressFromName();
}

void CNewMailDlg::OnSelChangeTo()
{
    FillAddressFromName();
    // The message map sends a pick in To here instead of to OnFieldChange, so the draft timer has
    // to be started by hand.
    OnFieldChange();
}

void CNewMailDlg::OnKillFocusCc() { RememberEntry(m_comboCc); }

void CNewMailDlg::OnKillFocusBcc() { RememberEntry(m_comboBcc); }

void CNewMailDlg::OnEditChangeSubject()
{
    std::string strSubject;
    m_comboSubject.GetWindowText(strSubject);
    // An emptied subject leaves the title at the last text it had, rather than blank.
    if (!strSubject.empty())
        SetWindowText(strSubject);
    OnFieldChange();
}
