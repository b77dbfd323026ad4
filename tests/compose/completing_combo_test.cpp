// Completion as the user meets it: keys typed into a completing combo box of a real
// dialog (the composer's template), the field read back with its selection.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <vector>

#include "compose/completing_combo.h"
#include "platform/wnd.h"
#include "res/rc/compose.h"
#include "tests/compose/keys.h"

namespace {

// Every test here runs its keystrokes inside a real modal dialog: WithCombo fills and focuses the
// combo box, hands the host to a body, then ends the dialog itself. The Completion suite feeds a
// table of scripts through that path and compares text, caret and selection as one string. Two
// further tests look at a selection too far along to be read and at the notifications, which the
// host's handlers collect in parentSaw.
class ComboHost : public CDialog {
public:
    ComboHost() : CDialog(IDD_NEW_MAIL) {}
    CCompletingCombo m_combo;
    std::vector<UINT> parentSaw;

protected:
    // Ties m_combo to the template's control; the tests' calls on m_combo reach the real field
    // only after this exchange has run.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_TO, m_combo); }
    void OnEditUpdate() { parentSaw.push_back(CBN_EDITUPDATE); }
    void OnEditChange() { parentSaw.push_back(CBN_EDITCHANGE); }
    DECLARE_MESSAGE_MAP()
};

// The update entry is there to catch a leak: without it the zero count of CBN_EDITUPDATE would
// hold whatever the combo box did.
BEGIN_MESSAGE_MAP(ComboHost, CDialog)
    ON_CBN_EDITUPDATE(IDC_TO, OnEditUpdate)
    ON_CBN_EDITCHANGE(IDC_TO, OnEditChange)
END_MESSAGE_MAP()

QLineEdit* FieldOf(CComboBox& c) { return qobject_cast<QComboBox*>(c.GetWidget())->lineEdit(); }

// Runs body inside the modal run of a host whose list holds the entries.
void WithCombo(const std::vector<std::string>& entries, const std::function<void(ComboHost&)>& body)
{
    ComboHost host;
    // Queued before DoModal, which blocks, so the body runs from the dialog's own event loop. The
    // captured references stay valid because this frame lives until DoModal returns.
    QTimer::singleShot(0, qApp, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.GetWidget()));
        for (const auto& e : entries)
            host.m_combo.AddString(e);
        host.m_combo.SetFocus();
        body(host);
        host.EndDialog(IDCANCEL);
    });
    // IDCANCEL shows that the EndDialog above closed the dialog, not a key that ended it with
    // another result.
    ASSERT_EQ(host.DoModal(), IDCANCEL);
}

// In expect, brackets enclose the selected text and "|" is a caret with no selection: "S[mith]" is
// "Smith" with "mith" selected.
struct Script {
    const char* name;
    std::vector<std::string> entries;
    const char* start;  // field before typing, caret as "|" (empty: nothing)
    const char* keys;
    const char* expect;
};

// Traced for "smx{BS}i": "s" gives S[mith], "m" gives Sm[ith], "x" replaces the selection and
// matches nothing, {BS} leaves "Sm" uncompleted, and "i" completes again to Smi[th].
const Script kScripts[] = {
    {"first letter completes", {"Smith", "Smithers"}, "", "s", "S[mith]"},
    {"typing on takes the entry's capitals", {"Smith", "Smithers"}, "", "sm", "Sm[ith]"},
    {"first entry in list order wins", {"Smithers", "Smith"}, "", "smith", "Smith[ers]"},
    {"typing through the whole entry", {"Smith"}, "", "smith", "Smith|"},
    {"backspace removes the completion", {"Smith"}, "", "s{BS}", "S|"},
    {"delete removes the completion", {"Smith"}, "", "s{DEL}", "S|"},
    {"backspace then a letter completes again", {"Smith"}, "", "smx{BS}i", "Smi[th]"},
    {"backspace over typed text does not complete", {"Smith"}, "", "smx{BS}{BS}", "S|"},
    {"no match stays as typed", {"Smith"}, "", "jo", "jo|"},
    {"an empty list completes nothing", {}, "", "smith", "smith|"},
    {"typing in the middle keeps the caret", {"Smith"}, "Jo|ns", "o", "Joo|ns"},
    {"a match in the middle takes the entry, nothing selected", {"Smithers"}, "S|ith", "m", "Sm|ithers"},
    {"arrows switch completion back on", {"Smith"}, "", "s{BS}{LEFT}{END}m", "Sm[ith]"},
    {"non-ASCII first letter", {"Ærø", "Åsa"}, "", "å", "Å[sa]"},
    {"non-ASCII, positions in characters", {"Ærø", "Åsa"}, "", "ås", "Ås[a]"},
    {"non-ASCII inside the word", {"Jürgen Groß"}, "", "jürgen g", "Jürgen G[roß]"},
};

// GoogleTest finds this by argument-dependent lookup and names the script in its output instead of
// dumping the struct's bytes.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Completion : public ::testing::TestWithParam<Script> {};

}  // namespace

TEST_P(Completion, KeysGiveTheField)
{
    const Script& s = GetParam();
    WithCombo(s.entries, [&](ComboHost& host) {
        std::string start = s.start;
        if (!start.empty()) {
            auto bar = start.find('|');
            host.m_combo.SetWindowText(start.substr(0, bar) + start.substr(bar + 1));
            // The caret counts QString characters while bar counts UTF-8 bytes, so the part before
            // the bar is converted first. "Jo|ns" gives the text "Jons" and caret 2.
            int caret = static_cast<int>(QString::fromStdString(start.substr(0, bar)).size());
            host.m_combo.SetEditSel(caret, caret);
        }
        keys::Type(s.keys);
        EXPECT_EQ(keys::Show(FieldOf(host.m_combo)), s.expect);
    });
}

INSTANTIATE_TEST_SUITE_P(Scripts, Completion, ::testing::ValuesIn(kScripts), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, and must differ within the suite:
    // "first letter completes" becomes "first_letter_completes".
    std::string n;
    for (char c : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

// A selection that cannot be read (a position beyond a word): without a match the
// caret goes to the end of the text.
TEST(CompletionUnreadableSelection, NoMatchPutsTheCaretAtTheEnd)
{
    WithCombo({"Smith"}, [](ComboHost& host) {
        host.m_combo.SetWindowText(std::string(70000, 'a'));
        host.m_combo.SetEditSel(69990, 69990);
        // Start and end are packed into the two 16-bit halves of a DWORD, and 69990 is above
        // 65535, the most a half can hold.
        EXPECT_EQ(host.m_combo.GetEditSel(), static_cast<DWORD>(CB_ERR));
        keys::Type("b");
        QLineEdit* e = FieldOf(host.m_combo);
        EXPECT_EQ(e->text().size(), 70001);
        EXPECT_EQ(e->text().at(69990), QLatin1Char('b'));
        // Plain typing would have left the caret at 69991, right after the inserted letter.
        EXPECT_EQ(e->cursorPosition(), 70001);
        EXPECT_FALSE(e->hasSelectedText());
    });
}

// The edit-update notification is the combo box's own: the parent sees the change
// after it, never the update itself.
TEST(CompletionNotifications, UpdateIsReflectedChangeReachesTheParent)
{
    WithCombo({"Smith"}, [](ComboHost& host) {
        host.parentSaw.clear();
        keys::Type("s");
        EXPECT_EQ(std::count(host.parentSaw.begin(), host.parentSaw.end(), CBN_EDITUPDATE), 0);
        EXPECT_EQ(std::count(host.parentSaw.begin(), host.parentSaw.end(), CBN_EDITCHANGE), 1);
        EXPECT_TRUE(host.m_combo.m_bCompleteOnEdit);
        keys::Type("{BS}");
        EXPECT_FALSE(host.m_combo.m_bCompleteOnEdit);
    });
}
