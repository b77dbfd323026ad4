// The Options sheet driven as a user drives it, against the real profile file: each
// case starts from a stored profile, works the sheet, and compares the whole profile
// afterwards, so a value written that should not be shows up as well as one missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>

#include "options/settings.h"
#include "platform/keyring.h"
#include "platform/profile.h"
#include "platform/winapp.h"
#include "res/rc/options.h"
#include "tests/support/message_boxes.h"
#include "tests/support/outside_program.h"
#include "tests/support/private_keyring.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_env.h"

namespace {

// "Options/EM" -> value; the part before the last "/" is the section.
using Profile = std::map<std::string, std::string>;

// Cuts at the last slash and gives the section the backslashes the profile calls take:
// "History/To/Max" becomes "History\To" and "Max". The path must contain a slash; without one,
// npos + 1 wraps to 0 and both halves are the whole text.
std::pair<std::string, std::string> Split(const std::string& path)
{
    auto cut = path.rfind('/');
    std::string section = path.substr(0, cut);
    for (char& c : section)
        if (c == '/')
            c = '\\';
    return {section, path.substr(cut + 1)};
}

// Clears first, so the profile holds exactly p and the comparison at the end of a test sees no
// leftovers. An empty value is written as an empty entry, not skipped.
void Store(const Profile& p)
{
    testenv::ClearProfile();
    for (const auto& [path, value] : p) {
        auto [section, key] = Split(path);
        platform::profile::WriteString(section, key, value);
    }
}

// Adds the section's own values, then calls itself for its subkeys. It undoes Split: value "Max"
// in "History\To" comes out as "History/To/Max". The root is the empty section, whose names get no
// prefix. A section without values or subkeys leaves no trace in the map, so a comparison cannot
// notice one.
void Collect(const std::string& section, Profile& out)
{
    std::string prefix = section;
    for (char& c : prefix)
        if (c == '\\')
            c = '/';
    for (const std::string& v : platform::profile::Values(section))
        out[prefix.empty() ? v : prefix + "/" + v] = platform::profile::GetString(section, v, "<missing>");
    for (const std::string& k : platform::profile::SubKeys(section))
        Collect(section.empty() ? k : section + "\\" + k, out);
}

// Reads the whole profile from the root. The tests compare the result with ==, so an entry too
// many fails as surely as a wrong or missing one.
Profile Stored()
{
    Profile p;
    Collect("", p);
    return p;
}

// The user's hands on an open sheet.
struct Hands {
    // The widget is asked for anew on each call, so Hands is of use only while the sheet is open,
    // inside the timer's lambda.
    CSettings& sheet;

    // Controls carry their id in decimal as object name. The search covers the whole sheet, hidden
    // controls included, so an id must be unique across the pages. The tests go to a page with Tab
    // before they use its controls.
    QWidget* W(int id) const
    {
        QWidget* w = sheet.GetWidget()->findChild<QWidget*>(QString::number(id));
        EXPECT_NE(w, nullptr) << "no control " << id << " on the sheet";
        return w;
    }
    // Clicks the tab instead of setting the index, so the page being left can refuse as it would
    // for a user; the index then stays where it was. 0 is General, 1 Advanced, 2 Server.
    void Tab(int i) const
    {
        QTabBar* bar = sheet.GetWidget()->findChild<QTabWidget*>("tabs")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
    void Click(int id) const
    {
        QWidget* w = W(id);
        // A check box takes clicks on its mark and its text, not on the empty rest.
        QPoint at = qobject_cast<QCheckBox*>(w) ? QPoint(6, w->height() / 2) : w->rect().center();
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
    }
    // Types at the cursor and removes nothing, so a test that wants to replace a text calls Clear
    // first.
    void Type(int id, const char* text) const { QTest::keyClicks(W(id), QString::fromUtf8(text)); }
    void Key(int id, Qt::Key key) const { QTest::keyClick(W(id), key); }
    // Select-all and Delete go through the field's key handling, so the field reports an edit just
    // as it does for a user.
    void Clear(int id) const
    {
        W(id)->setFocus();
        QTest::keyClick(W(id), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(W(id), Qt::Key_Delete);
    }
    bool Checked(int id) const { return qobject_cast<QAbstractButton*>(W(id))->isChecked(); }
    bool Enabled(int id) const { return W(id)->isEnabled(); }
    // Reads line edits and multi-line fields; another kind of control gives "", which says nothing
    // about its text, so labels are read by a cast in the tests. Lines come back joined by LF
    // alone: a stored "a\r\nb" reads as "a\nb".
    std::string Text(int id) const
    {
        QWidget* w = W(id);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text().toStdString();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            return p->toPlainText().toStdString();
        return {};
    }
    void Ok() const { Click(IDOK); }
    void Cancel() const { Click(IDCANCEL); }
    void Apply() const { Click(ID_APPLY_NOW); }
    bool ApplyEnabled() const { return W(ID_APPLY_NOW)->isEnabled(); }
};

// One row of the table: before is stored, act works the open sheet, and after must equal the whole
// profile once the sheet is closed.
struct Case {
    const char* id;
    const char* name;
    Profile before;
    std::function<void(const Hands&)> act;  // ends with OK or Cancel
    Profile after;
};

// Must stay above kCases, whose DeleteThenCancel row copies it. Both are filled at program start,
// in the order they are defined in this file.
const Profile kHistory = {
    {"History/To/Max", "2"}, {"History/To/0", "Alice"}, {"History/To/1", "Bob"},
    {"History/Add/Max", "1"}, {"History/Add/0", "alice@example.org"},
    {"History/Sub/Max", "1"}, {"History/Sub/0", "Minutes"},
};

// Takes a as a copy, so the constant passed in is unchanged; where both maps have a key, b's value
// wins.
Profile With(Profile a, const Profile& b)
{
    for (const auto& [k, v] : b)
        a[k] = v;
    return a;
}

// A page writes its fields only once it has been shown. General is in front from the start, so OK
// adds EM, Add Text and Text in each row that ends with it; visiting Advanced adds Close, and
// visiting Server adds POS, Security and User. The after map of a row therefore grows with the
// tabs its act clicks.
const Case kCases[] = {
    {"NoOptionsSection", "no Options section: empty, box cleared, text field empty and disabled",
     {},
     [](const Hands& h) {
         EXPECT_EQ(h.Text(1006), "");
         EXPECT_FALSE(h.Checked(1021));
         EXPECT_EQ(h.Text(1022), "");
         EXPECT_FALSE(h.Enabled(1022));
         // Opening alone must create no entry, so the map stays empty.
         h.Cancel();
     },
     {}},
    {"OkRightAfterOpening", "OK right after opening writes EM, Add Text (1 when missing) and Text, not Close or POS",
     {},
     [](const Hands& h) { h.Ok(); },
     {{"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
    {"StoredValuesComeBack", "stored values come back as read; pages never shown leave theirs alone",
     {{"Options/EM", "me@example.org"}, {"Options/Add Text", "7"}, {"Options/Text", "a\r\nb"},
      {"Options/Close", "5"}, {"Options/POS", "mail.example.org"}},
     [](const Hands& h) {
         // 7 shows as cleared, and since the box is not clicked it goes back as 7 instead of
         // turning into 1. Close and POS survive because their pages are never shown.
         EXPECT_FALSE(h.Checked(1021));
         EXPECT_FALSE(h.Enabled(1022));
         EXPECT_EQ(h.Text(1022), "a\nb");  // filled although disabled
         h.Ok();
     },
     {{"Options/EM", "me@example.org"}, {"Options/Add Text", "7"}, {"Options/Text", "a\r\nb"},
      {"Options/Close", "5"}, {"Options/POS", "mail.example.org"}}},
    {"AddTextTwo", "Add Text 2 opens with the box checked and the text field enabled",
     {{"Options/Add Text", "2"}, {"Options/Text", "Regards"}},
     [](const Hands& h) {
         EXPECT_TRUE(h.Checked(1021));
         EXPECT_TRUE(h.Enabled(1022));
         EXPECT_EQ(h.Text(1022), "Regards");
         h.Ok();
     },
     {{"Options/EM", ""}, {"Options/Add Text", "2"}, {"Options/Text", "Regards"}}},
    {"TwoClicksFromZero", "two clicks from Add Text 0 leave the box cleared and store 1",
     {{"Options/Add Text", "0"}},
     [](const Hands& h) {
         // A ticked box stores 2 and one cleared by a click stores 1, so after two clicks the box
         // looks as it did but the old 0 does not return.
         h.Click(1021);
         EXPECT_TRUE(h.Checked(1021));
         EXPECT_TRUE(h.Enabled(1022));
         h.Click(1021);
         EXPECT_FALSE(h.Checked(1021));
         EXPECT_FALSE(h.Enabled(1022));
         h.Ok();
     },
     {{"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
    {"KeyboardAndLines", "the keyboard toggles the box as a click does; lines are stored joined by CR LF, text unchanged",
     {},
     [](const Hands& h) {
         // The blanks at both ends must reach the profile: EM is not trimmed.
         h.Type(1006, " me@example.org ");
         h.W(1021)->setFocus();
         h.Key(1021, Qt::Key_Space);
         EXPECT_TRUE(h.Enabled(1022));
         h.Type(1022, "Kind regards,");
         h.Key(1022, Qt::Key_Return);  // a new line, not OK
         h.Type(1022, "Ann");
         h.Key(1006, Qt::Key_Return);  // OK
     },
     {{"Options/EM", " me@example.org "}, {"Options/Add Text", "2"}, {"Options/Text", "Kind regards,\r\nAnn"}}},
    {"CancelAfterChanges", "Cancel after changing fields stores nothing",
     {{"Options/EM", "me@example.org"}, {"Options/POS", "mail.example.org"}},
     [](const Hands& h) {
         h.Type(1006, "x");
         h.Click(1021);
         // Leaves a page that has changes on it. If that alone stored them, EM or Add Text would
         // show up in the after map.
         h.Tab(1);
         h.Click(1024);
         h.Tab(2);
         h.Clear(1005);
         h.Cancel();
     },
     {{"Options/EM", "me@example.org"}, {"Options/POS", "mail.example.org"}}},
    {"EscapeStoresNothing", "Escape stores nothing either",
     {},
     [](const Hands& h) {
         h.Type(1006, "x");
         h.Key(1006, Qt::Key_Escape);
     },
     {}},
    {"DeleteThenCancel", "the history goes at once, and stays gone after Cancel",
     With(kHistory, {{"Options/EM", "me@example.org"}}),
     [](const Hands& h) {
         h.Tab(1);
         h.Click(1023);
         // Checked while the sheet is open, because the after map could not tell a delete on the
         // click from one on closing.
         EXPECT_FALSE(platform::profile::KeyExists("History\\To"));
         EXPECT_FALSE(platform::profile::KeyExists("History\\Add"));
         EXPECT_FALSE(platform::profile::KeyExists("History\\Sub"));
         h.Cancel();
     },
     {{"Options/EM", "me@example.org"}}},
    {"DeleteWithNoHistory", "deleting with no history stored shows nothing; OK then stores the shown pages",
     {{"Options/POS", "mail.example.org"}},
     [](const Hands& h) {
         h.Tab(1);
         h.Click(1023);
         // Lets a box that was only queued come up before the visible windows are searched.
         QCoreApplication::processEvents();
         for (QWidget* w : QApplication::topLevelWidgets())
             EXPECT_TRUE(!w->isVisible() || w == h.sheet.GetWidget()) << "shown: " << w->windowTitle().toStdString();
         // A missing Close shows as ticked, which is why OK writes "1" here.
         EXPECT_TRUE(h.Checked(1024));
         h.Ok();
     },
     {{"Options/POS", "mail.example.org"}, {"Options/Close", "1"},
      {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
    {"CloseZeroThenClick", "a Close of 0 opens cleared; a click and OK on the page store 1",
     {{"Options/Close", "0"}},
     [](const Hands& h) {
         h.Tab(1);
         EXPECT_FALSE(h.Checked(1024));
         h.Click(1024);
         h.Ok();
     },
     {{"Options/Close", "1"}, {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
    {"CloseLeftBeforeOk", "Close takes the box's state when its page is left before OK",
     {},
     [](const Hands& h) {
         // Close is missing, so the box opens ticked and one click clears it.
         h.Tab(1);
         h.Click(1024);
         h.Tab(0);
         h.Tab(1);
         EXPECT_FALSE(h.Checked(1024));  // shown again as it was left
         // OK is pressed from a third page, so Close has to come from what Advanced held when it
         // was left. The visit also brings in POS, Security and User; the empty Post Server is
         // accepted.
         h.Tab(2);
         h.Ok();
     },
     {{"Options/Close", "0"}, {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""},
      {"Options/POS", ""}, {"Options/Security", "0"}, {"Options/User", ""}}},
    {"CloseNeitherZeroNorOne", "a Close that is neither 0 nor 1 is stored as the box shows it",
     {{"Options/Close", "5"}},
     [](const Hands& h) {
         // Unlike Add Text 7, a Close of 5 is not kept: the box is cleared and OK writes "0"
         // without a click.
         h.Tab(1);
         EXPECT_FALSE(h.Checked(1024));
         h.Ok();
     },
     {{"Options/Close", "0"}, {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
    {"EmptiedPostServer", "an emptied Post Server is stored empty",
     {{"Options/POS", "mail.example.org"}},
     [](const Hands& h) {
         h.Tab(2);
         EXPECT_EQ(h.Text(1005), "mail.example.org");
         // The prompt insists on an address, but the sheet accepts an empty one.
         h.Clear(1005);
         h.Ok();
     },
     {{"Options/POS", ""}, {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""},
      {"Options/Security", "0"}, {"Options/User", ""}}},
    {"ApplyStoresTheShownPages", "Apply, enabled by a change, stores the shown pages as OK does and is disabled; Cancel after it keeps what it stored",
     {{"Options/Close", "0"}},
     [](const Hands& h) {
         // Fills both pages before the first check, so a page that took its own filling for a
         // change would enable Apply here.
         h.Tab(1);
         h.Tab(0);
         EXPECT_FALSE(h.ApplyEnabled());  // filling the pages changes nothing
         h.Type(1006, "me@example.org");
         EXPECT_TRUE(h.ApplyEnabled());
         h.Apply();
         EXPECT_FALSE(h.ApplyEnabled());
         EXPECT_TRUE(h.sheet.GetWidget()->isVisible());
         h.Tab(1);  // showing a page again changes nothing either
         EXPECT_FALSE(h.ApplyEnabled());
         h.Click(1024);
         EXPECT_TRUE(h.ApplyEnabled());
         h.Click(1024);  // back as it was: still a change not stored
         EXPECT_TRUE(h.ApplyEnabled());
         h.Tab(0);
         // Typed after Apply and dropped by Cancel, so EM keeps the text Apply stored.
         h.Type(1006, "x");
         h.Cancel();
     },
     {{"Options/EM", "me@example.org"}, {"Options/Add Text", "1"}, {"Options/Text", ""}, {"Options/Close", "0"}}},
    {"ApplyOnEveryKindOfField", "a tick, a pick from a list and a typed text each enable Apply; the delete button does not",
     {{"Options/POS", "smtp.example.org"}},
     [](const Hands& h) {
         h.Click(1021);
         EXPECT_TRUE(h.ApplyEnabled());
         // Apply disables itself again, so the next check depends only on the field that follows.
         h.Apply();
         h.Tab(1);
         h.Click(1023);  // "&Delete History items": an action, done at once
         EXPECT_FALSE(h.ApplyEnabled());
         h.Tab(2);
         h.Key(1025, Qt::Key_Down);
         EXPECT_TRUE(h.ApplyEnabled());
         h.Apply();
         h.Type(1026, "ann");
         EXPECT_TRUE(h.ApplyEnabled());
         h.Ok();
     },
     {{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"}, {"Options/User", "ann"}, {"Options/EM", ""},
      {"Options/Add Text", "2"}, {"Options/Text", ""}, {"Options/Close", "1"}}},
    {"ServerLogin", "security and user name are stored as chosen; an unknown Security shows as None",
     {{"Options/POS", "smtp.example.org"}, {"Options/Security", "9"}},
     [](const Hands& h) {
         h.Tab(2);
         auto* security = qobject_cast<QComboBox*>(h.W(1025));
         ASSERT_NE(security, nullptr);
         // 9 lies outside the list's three entries and falls back to None. One Down from there
         // reaches STARTTLS, stored as "1".
         EXPECT_EQ(security->currentText(), "None");
         EXPECT_EQ(security->count(), 3);
         h.Key(1025, Qt::Key_Down);
         EXPECT_EQ(security->currentText(), "STARTTLS");
         h.Type(1026, "ann@example.org");
         EXPECT_EQ(qobject_cast<QLineEdit*>(h.W(1027))->echoMode(), QLineEdit::Password);
         h.Ok();
     },
     {{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"}, {"Options/User", "ann@example.org"},
      {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
    {"OtherFieldsUntouched", "Other's fields show only under OAuth 2.0 with Other and TLS; untouched, nothing of them is written",
     {{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"}, {"Options/Login", "OAuth2"},
      {"Options/Provider", "Other"}, {"Options/Token URL", "https://id.example.org/token"}},
     [](const Hands& h) {
         h.Tab(2);
         EXPECT_EQ(h.Text(IDC_TOKEN_URL), "https://id.example.org/token");
         // Checks Other's fields against the argument, and the password as hidden in each state.
         // isVisible is true only if the page is visible too, so this must run with the Server
         // page in front.
         auto shown = [&](bool other) {
             for (int id : {IDC_AUTHORIZATION_URL_LABEL, IDC_AUTHORIZATION_URL, IDC_TOKEN_URL, IDC_CLIENT_ID, IDC_SCOPE_LABEL})
                 EXPECT_EQ(h.W(id)->isVisible(), other) << id;
             EXPECT_EQ(h.W(IDC_PASSWORD)->isVisible(), false);
         };
         shown(true);
         h.Key(IDC_SECURITY, Qt::Key_Up);  // None: the hint in their place
         shown(false);
         h.Key(IDC_SECURITY, Qt::Key_Down);
         h.Key(IDC_PROVIDER, Qt::Key_Up);  // Google
         shown(false);
         h.Key(IDC_PROVIDER, Qt::Key_Down);
         shown(true);
         // Security and Provider are back where they began. Authorization URL, Client ID and Scope
         // were missing and stay missing, while User is written even when empty.
         h.Ok();
     },
     {{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"}, {"Options/Login", "OAuth2"},
      {"Options/Provider", "Other"}, {"Options/Token URL", "https://id.example.org/token"}, {"Options/User", ""},
      {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}},
};

class OptionsSheet : public ::testing::TestWithParam<Case> {
protected:
    // Built anew for each row, before the test body runs, and destroyed after the body's sheet is
    // gone.
    CWinApp m_app;
};

}  // namespace

TEST_P(OptionsSheet, StoresWhatTheRulesSay)
{
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    Store(c.before);
    CSettings sheet;
    // Shows that the steps really ran. Without it, a DoModal that returned at once would pass the
    // rows whose after equals their before.
    bool opened = false;
    QTimer::singleShot(0, qApp, [&] {
        opened = true;
        Hands h{sheet};
        EXPECT_EQ(sheet.GetWidget()->windowTitle().toStdString(), "Options");
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_FALSE(h.ApplyEnabled());  // nothing changed yet
        c.act(h);
        // An ASSERT that fails inside act returns from act alone. Ending the sheet here lets
        // DoModal return, so the run goes on instead of hanging.
        if (sheet.GetWidget() && sheet.GetWidget()->isVisible()) {
            ADD_FAILURE() << "the case left the sheet open";
            sheet.EndDialog(IDCANCEL);
        }
    });
    sheet.DoModal();
    ASSERT_TRUE(opened);
    // Read after DoModal has returned, so that anything written while the sheet closes is
    // included.
    EXPECT_EQ(Stored(), c.after);
}

// The id becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates. The free text in name goes to the trace instead.
INSTANTIATE_TEST_SUITE_P(Cases, OptionsSheet, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::string(info.param.id);
});

// Pictures of the three pages for the gallery (written when WENDLOW_GALLERY_DIR is set).
TEST(OptionsSheetPictures, EachPageFitsTheSheetAboveTheButtons)
{
    CWinApp app;
    Store({{"Options/EM", "ann@example.org"}, {"Options/Add Text", "2"},
           {"Options/Text", "Kind regards,\r\nAnn Example\r\nhttps://ann.example.org/"},
           {"Options/POS", "mail.example.org"}});
    CSettings sheet;
    // Null when the variable is unset; the layout checks still run and only the pictures are
    // skipped.
    const char* dir = std::getenv("WENDLOW_GALLERY_DIR");
    QTimer::singleShot(0, qApp, [&] {
        Hands h{sheet};
        QWidget* w = sheet.GetWidget();
        // The same index picks the tab, the page and the picture's name, so both arrays must
        // follow the order of the tabs.
        CPropertyPage* pages[] = {&sheet.m_pageGeneral, &sheet.m_pageAdvanced, &sheet.m_pageServer};
        const char* names[] = {"options-general", "options-advanced", "options-server"};
        for (int i = 0; i < 3; ++i) {
            h.Tab(i);
            QWidget* page = pages[i]->GetWidget();
            ASSERT_NE(page, nullptr);
            // Moves the page's rectangle into the sheet's coordinates, so that it can be compared
            // with the sheet and the buttons.
            QRect onSheet(page->mapTo(w, QPoint(0, 0)), page->size());
            EXPECT_TRUE(w->rect().contains(onSheet)) << names[i];
            // y() counts from the button's parent, so the comparison holds as long as OK sits
            // directly on the sheet.
            EXPECT_LT(onSheet.bottom(), h.W(IDOK)->y()) << names[i];
            // Every control lies inside its page.
            for (QWidget* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                EXPECT_TRUE(page->rect().contains(c->geometry())) << names[i] << " " << c->objectName().toStdString();
            if (dir) {
                EXPECT_TRUE(w->grab().save(QString::fromUtf8(dir) + "/" + names[i] + ".png")) << names[i];
            }
        }
        h.Cancel();
    });
    sheet.DoModal();
}

// The autostart entry, which lives beside the profile: written or removed on OK only,
// and only when the box was changed.
TEST(OptionsSheetSave, AnOkThatCannotBeSavedSaysSoOnce)
{
    CWinApp app;
    testenv::ClearProfile();
    // A folder where the profile file goes: no write reaches it, for root neither.
    const std::string file = platform::profile::StorePath();
    std::filesystem::create_directories(file);
    testenv::MessageBoxCapture capture;
    {
        // The inner block destroys the sheet while the folder is still in place, so a write made
        // on its way out would fail as well.
        CSettings sheet;
        QTimer::singleShot(0, qApp, [&] {
            Hands h{sheet};
            h.Type(IDC_RETURN_ADDRESS, "ann@example.org");
            // Shows the remaining pages so that they too have values to save; three pages that
            // cannot be saved must still give a single box.
            h.Tab(1);
            h.Tab(2);
            h.Ok();
        });
        sheet.DoModal();
    }
    // Removed before the checks, so a failed one does not leave the folder in the way of the tests
    // that follow.
    std::filesystem::remove(file);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "Wendlow could not save its settings in " + file + ": Is a directory.");
}

// The Server Settings page takes a Post Server only when it is one (the prompt's
// rules), whether the page is left for another or OK is pressed on it; with Security
// "None" the login fields are off and say why, and what they hold is kept.
TEST(OptionsServerPage, RefusesAMalformedPostServerAndTurnsTheLoginOffWithoutTls)
{
    CWinApp app;
    // Security is not stored, so the page opens on None with the login fields off.
    Store({{"Options/POS", "smtp.example.org"}, {"Options/User", "ann"}});
    testenv::MessageBoxCapture capture;
    CSettings sheet;
    QTimer::singleShot(0, qApp, [&] {
        Hands h{sheet};
        h.Tab(2);
        EXPECT_FALSE(h.Enabled(IDC_USER_NAME));
        EXPECT_FALSE(h.Enabled(IDC_PASSWORD));
        EXPECT_EQ(h.Text(IDC_USER_NAME), "ann");
        EXPECT_TRUE(h.W(IDC_LOGIN_HINT)->isVisible());
        EXPECT_EQ(qobject_cast<QLabel*>(h.W(IDC_LOGIN_HINT))->text().toStdString(), "A login needs STARTTLS or SSL/TLS.");
        h.Key(IDC_SECURITY, Qt::Key_Down);  // STARTTLS
        EXPECT_TRUE(h.Enabled(IDC_USER_NAME));
        EXPECT_TRUE(h.Enabled(IDC_PASSWORD));
        EXPECT_FALSE(h.W(IDC_LOGIN_HINT)->isVisible());
        h.Key(IDC_SECURITY, Qt::Key_Up);  // None again
        EXPECT_FALSE(h.Enabled(IDC_USER_NAME));

        h.Clear(IDC_POST_SERVER_NAME);
        h.Type(IDC_POST_SERVER_NAME, "smtp example org:99999");
        h.Tab(0);  // refused: the page stays forward
        EXPECT_EQ(h.sheet.GetActiveIndex(), 2);
        // The tab never changed, so OK meets the same text on the same page and raises the second
        // box.
        h.Ok();  // refused again
        EXPECT_TRUE(h.sheet.GetWidget()->isVisible());
        EXPECT_EQ(capture.boxes.size(), 2u);
        h.Clear(IDC_POST_SERVER_NAME);
        h.Type(IDC_POST_SERVER_NAME, "smtp.example.org:587");
        // The corrected address passes without a box, so the count after the run is still 2.
        h.Ok();
    });
    sheet.DoModal();
    ASSERT_EQ(capture.boxes.size(), 2u);
    EXPECT_EQ(capture.boxes[0].text, "\"smtp example org:99999\" is not the address of a Post Server.\nA host name has no "
                                     "blanks inside. Enter a host or host:port, e.g. smtp.example.org or smtp.example.org:587.");
    // User is written as "ann" although its field was off at OK, and the refused text left nothing
    // behind.
    EXPECT_EQ(Stored(), (Profile{{"Options/POS", "smtp.example.org:587"}, {"Options/User", "ann"}, {"Options/Security", "0"},
                                 {"Options/EM", ""}, {"Options/Add Text", "1"}, {"Options/Text", ""}}));
}

TEST(OptionsSheetAutostart, TheEntryFollowsTheBoxOnOkOnly)
{
    testenv::RequireProgram("desktop-file-validate");
    CWinApp app;
    testenv::ClearProfile();
    const std::string entry = testenv::ConfigHome() + "/autostart/wendlow.desktop";
    // Each run builds a new sheet, so the box is read from the entry's file again and not from
    // what the last run left in memory. Handing act on by reference is fine, since DoModal returns
    // only after it has run.
    auto run = [](const std::function<void(const Hands&)>& act) {
        CSettings sheet;
        QTimer::singleShot(0, qApp, [&] { act(Hands{sheet}); });
        sheet.DoModal();
    };
    auto there = [&] { return std::filesystem::exists(entry); };
    // The last step below leaves an entry behind, so one from an earlier run may be here. Removing
    // a file that does not exist is no error.
    std::filesystem::remove(entry);

    run([](const Hands& h) {
        h.Tab(1);
        EXPECT_FALSE(h.Checked(IDC_START_AT_LOGIN));
        h.Click(IDC_START_AT_LOGIN);
        h.Cancel();
    });
    EXPECT_FALSE(there()) << "Cancel wrote the entry";

    run([](const Hands& h) {
        h.Tab(1);
        h.Click(IDC_START_AT_LOGIN);
        h.Ok();
    });
    ASSERT_TRUE(there());
    std::string text = testenv::ReadFile(entry);
    // The line breaks on both sides make this match a whole line: Exec must be the resolved path
    // of the running program, which here is the test itself, with nothing after it.
    EXPECT_NE(text.find("\nExec=" + std::filesystem::canonical("/proc/self/exe").string() + "\n"), std::string::npos)
        << text;
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0) << text;

    // Unchanged, a user's own edit stays; so it does when the page is never shown.
    testenv::WriteFile(entry, text + "X-Mine=1\n");
    // The added line is a marker: an OK that wrote the entry afresh would drop it, even with the
    // box in the same state.
    run([](const Hands& h) {
        h.Tab(1);
        EXPECT_TRUE(h.Checked(IDC_START_AT_LOGIN));
        h.Ok();
    });
    run([](const Hands& h) { h.Ok(); });
    EXPECT_EQ(testenv::ReadFile(entry), text + "X-Mine=1\n");

    // The entry exists, so the box opens ticked and one click clears it.
    run([](const Hands& h) {
        h.Tab(1);
        h.Click(IDC_START_AT_LOGIN);
        h.Ok();
    });
    EXPECT_FALSE(there()) << "cleared and OK left the entry";

    // An entry switched off by the desktop shows the box cleared.
    testenv::WriteFile(entry, text + "Hidden=true\n");
    // The file is there, so its existence alone must not tick the box; Hidden has to be read as
    // well.
    run([](const Hands& h) {
        h.Tab(1);
        EXPECT_FALSE(h.Checked(IDC_START_AT_LOGIN));
        h.Cancel();
    });
}

// The password with a real Secret Service (gnome-keyring on a bus of the test's own):
// typed in the sheet it reaches the keyring on OK only, shows as a hint afterwards,
// and a command-line send and wendlow-sendmail find it there.
TEST(OptionsKeyring, ThePasswordGoesToTheKeyringOnOkAndTheCommandLineFindsIt)
{
    CWinApp app;
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    const std::string certs = testenv::TestCertificates();
    const char* password = "k3yring pass!";
    // The sink offers STARTTLS with the test certificate and takes only this login, so a message
    // that arrives under it was sent with the right password.
    e2e::SmtpSink sink({"--tls=starttls", "--cert=" + certs + "/server", std::string("--login=ann:") + password});
    ASSERT_GT(sink.Port(), 0);
    const std::string pos = "127.0.0.1:" + std::to_string(sink.Port());
    Store({{"Options/POS", pos}, {"Options/Security", "1"}, {"Options/User", "ann"}, {"Options/EM", "me@example.org"}});
    auto stored = [] {
        std::string secret, error;
        auto r = platform::keyring::Read("Wendlow", "ann@127.0.0.1", secret, error);
        // A failed read returns its error text, so a broken keyring shows in the failure message
        // and does not pass for an absent password.
        return r == platform::keyring::Result::Found ? secret : r == platform::keyring::Result::NotFound ? "<none>" : error;
    };

    // Each way of leaving the sheet, then what the keyring holds and what the field shows.
    struct Round {
        const char* name;
        const char* typed;
        std::function<void(const Hands&)> leave;
        const char* hint;  // the field's hint when the sheet opened
        std::string after;
    };
    // The order matters, as the rounds share one keyring. The first three must leave it empty, the
    // fourth stores the password, and the fifth needs it there to show the hint and to prove that
    // OK with an empty field does not erase it.
    const Round rounds[] = {
        {"Cancel", password, [](const Hands& h) { h.Cancel(); }, "", "<none>"},
        {"Escape", password, [](const Hands& h) { h.Key(1027, Qt::Key_Escape); }, "", "<none>"},
        {"close box", password, [](const Hands& h) { h.sheet.GetWidget()->close(); }, "", "<none>"},
        {"OK", password, [](const Hands& h) { h.Ok(); }, "", password},
        {"OK, field untouched", "", [](const Hands& h) { h.Ok(); }, "(stored in the keyring)", password},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        CSettings sheet;
        QTimer::singleShot(0, qApp, [&] {
            Hands h{sheet};
            h.Tab(2);
            auto* field = qobject_cast<QLineEdit*>(h.W(1027));
            ASSERT_NE(field, nullptr);
            // The field opens empty even when a password is stored; only the hint tells that there
            // is one.
            EXPECT_EQ(field->text().toStdString(), "");
            EXPECT_EQ(field->placeholderText().toStdString(), r.hint);
            // The hint for the gallery (written when WENDLOW_GALLERY_DIR is set).
            if (const char* dir = std::getenv("WENDLOW_GALLERY_DIR"); dir && *r.hint) {
                EXPECT_TRUE(h.sheet.GetWidget()->grab().save(QString::fromUtf8(dir) + "/options-server-stored.png"));
            }
            h.Type(1027, r.typed);
            r.leave(h);
        });
        sheet.DoModal();
        // Read after DoModal, so that the keyring is judged by how the sheet was left.
        EXPECT_EQ(stored(), r.after);
    }

    // No password is passed here, so the login can succeed only with the one from the keyring.
    auto sent = e2e::RunWendlow({"Ann", "ann@example.org", "", "Hi"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    ASSERT_EQ(sink.Messages().size(), 1u);
    // Envelopes are counted from 1, so this is the first message.
    EXPECT_NE(sink.Envelope(1).find("\"tls\": true, \"login\": \"ann\""), std::string::npos) << sink.Envelope(1);

    // The sendmail interface finds the same password.
    auto piped = e2e::RunSendmail({"ann@example.org"}, "Subject: Hi\n\nfrom a script\n");
    EXPECT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(sink.Messages().size(), 2u);
    EXPECT_NE(sink.Envelope(2).find("\"tls\": true, \"login\": \"ann\""), std::string::npos) << sink.Envelope(2);
}

// The page's login under OAuth 2.0 and "Forget password", against a real keyring:
// Forget password removes the stored one; OAuth 2.0 turns the password off and shows
// the provider, the state and the sign-in's buttons; without a client id Sign in...
// says so and opens nothing; OK writes Login (the provider stays the default one, unwritten).
TEST(OptionsKeyring, ForgetPasswordAndTheOAuthSignInControls)
{
    CWinApp app;
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    Store({{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"}, {"Options/User", "ann@example.org"}});
    std::string error;
    ASSERT_TRUE(platform::keyring::Write("Wendlow", "ann@example.org@smtp.example.org", "pw", error)) << error;
    auto stored = [] {
        std::string secret, why;
        return platform::keyring::Read("Wendlow", "ann@example.org@smtp.example.org", secret, why) ==
               platform::keyring::Result::Found;
    };
    testenv::MessageBoxCapture boxes;
    CSettings sheet;
    QTimer::singleShot(0, qApp, [&] {
        Hands h{sheet};
        h.Tab(2);
        EXPECT_TRUE(h.W(IDC_FORGET_PASSWORD)->isVisible());
        EXPECT_FALSE(h.W(IDC_SIGN_IN)->isVisible());
        // Works on the click and does not wait for OK: the read that follows already finds
        // nothing, and with nothing left to forget the button hides.
        h.Click(IDC_FORGET_PASSWORD);
        EXPECT_FALSE(stored());
        EXPECT_FALSE(h.W(IDC_FORGET_PASSWORD)->isVisible());

        auto* kind = qobject_cast<QComboBox*>(h.W(IDC_SIGN_IN_KIND));
        ASSERT_NE(kind, nullptr);
        kind->setFocus();
        QTest::keyClick(kind, Qt::Key_Down);
        EXPECT_EQ(kind->currentText().toStdString(), "OAuth 2.0");
        // The password line hides; Other's fields stay hidden for Microsoft.
        for (int id : {IDC_PASSWORD_LABEL, IDC_PASSWORD, IDC_AUTHORIZATION_URL, IDC_TOKEN_URL, IDC_CLIENT_ID, IDC_SCOPE})
            EXPECT_FALSE(h.W(id)->isVisible()) << id;
        for (int id : {IDC_PROVIDER, IDC_SIGN_IN, IDC_SIGN_OUT, IDC_SIGN_IN_STATE})
            EXPECT_TRUE(h.W(id)->isVisible()) << id;
        EXPECT_EQ(qobject_cast<QLabel*>(h.W(IDC_SIGN_IN_STATE))->text().toStdString(), "Not signed in");
        // With no sign-in stored there is nothing to undo.
        EXPECT_FALSE(h.Enabled(IDC_SIGN_OUT));
        h.Click(IDC_SIGN_IN);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the text and leaves the rest free.
        EXPECT_EQ(boxes.boxes[0].text.rfind("This Wendlow has no client id for Microsoft: register one", 0), 0u)
            << boxes.boxes[0].text;
        h.Ok();
    });
    sheet.DoModal();
    EXPECT_EQ(Stored(), (Profile{{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"},
                                 {"Options/User", "ann@example.org"}, {"Options/Login", "OAuth2"},
                                 {"Options/Add Text", "1"}, {"Options/EM", ""}, {"Options/Text", ""}}));
}

// Sign in... as a user meets it: the browser (a stand-in on PATH as xdg-open) goes to
// a scripted provider over HTTPS and back to the listener while "Finish signing in in
// your browser" waits; the page then says who is signed in, and Sign out undoes it.
TEST(OptionsKeyring, SignInFromThePageThroughTheBrowserAndSignOut)
{
    CWinApp app;
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    const std::string certs = testenv::TestCertificates();
    // A proxy from the environment could catch the requests meant for 127.0.0.1. This holds for
    // the rest of the process and for the programs it starts.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    QTemporaryDir dir;
    QProcess server;
    server.start(WENDLOW_SYSTEM_PYTHON, {WENDLOW_TEST_DATA "/support/oauth_server.py", dir.path(),
                                         QString::fromStdString("--cert=" + certs + "/server")});
    ASSERT_TRUE(server.waitForStarted(10000));
    // Waits until the server has printed a whole line. On a timeout or an early exit
    // waitForReadyRead gives false, the loop ends, and the check of the line reports it instead of
    // waiting on.
    while (!server.canReadLine() && server.waitForReadyRead(10000)) {
    }
    QByteArray line = server.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    // Skips the five characters of "PORT ", so "PORT 4431" leaves "4431".
    const std::string port = line.mid(5).toStdString();
    const std::string bin = dir.path().toStdString() + "/bin";
    std::filesystem::create_directories(bin);
    // The script starts the scripted browser in the background and ends at once, so whoever opens
    // the address is not held up while the sign-in goes on.
    testenv::WriteFile(bin + "/xdg-open", "#!/bin/sh\n" WENDLOW_SYSTEM_PYTHON " " WENDLOW_TEST_DATA
                                          "/support/oauth_browser.py \"$1\" &\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // Copied before setenv, which may invalidate what getenv points to, and needed again at the
    // end to restore PATH.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The folder goes in front, so this xdg-open is found before an installed one.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    setenv("OAUTH_BROWSER_LOG", (dir.path().toStdString() + "/browser.json").c_str(), 1);
    const std::string base = "https://127.0.0.1:" + port;
    // The endpoints are typed on the page, not in the profile.
    const Profile before = {{"Options/POS", "smtp.example.org"}, {"Options/Security", "1"},
                            {"Options/User", "ann@example.org"}, {"Options/Login", "OAuth2"}, {"Options/Provider", "Other"}};
    Store(before);
    // The account names the user, the kind of login and the provider, so it is a different entry
    // from a password's. A failed read counts as none.
    auto grant = [] {
        std::string secret, why;
        auto r = platform::keyring::Read("Wendlow", "ann@example.org (OAuth 2.0, Other)", secret, why);
        return r == platform::keyring::Result::Found ? secret : "<none>";
    };
    testenv::MessageBoxCapture boxes;
    CSettings sheet;
    QTimer::singleShot(0, qApp, [&] {
        Hands h{sheet};
        h.Tab(2);
        auto state = [&] { return qobject_cast<QLabel*>(h.W(IDC_SIGN_IN_STATE))->text().toStdString(); };
        EXPECT_EQ(state(), "Not signed in");
        EXPECT_FALSE(h.W(IDC_PASSWORD)->isVisible());
        h.Type(IDC_AUTHORIZATION_URL, ("http://127.0.0.1:" + port + "/authorize").c_str());
        h.Apply();  // refused: not https
        // The refusal stops the whole Apply: even the General page's EM, Add Text and Text, which
        // Apply would otherwise add, are not written.
        EXPECT_EQ(Stored(), before);
        // Type only adds text, so the refused address has to go first.
        h.Clear(IDC_AUTHORIZATION_URL);
        h.Type(IDC_AUTHORIZATION_URL, (base + "/authorize").c_str());
        h.Type(IDC_TOKEN_URL, (base + "/token").c_str());
        h.Type(IDC_CLIENT_ID, "wendlow-test");
        h.Type(IDC_SCOPE, "mail");
        h.Click(IDC_SIGN_IN);  // returns once the wait has ended
        EXPECT_EQ(state(), "Signed in as ann@example.org");
        // The grant is in the keyring before OK is pressed, and Sign out removes it just as
        // directly.
        EXPECT_EQ(grant(), "rt-2");
        EXPECT_TRUE(h.Enabled(IDC_SIGN_OUT));
        h.Click(IDC_SIGN_OUT);
        EXPECT_EQ(state(), "Not signed in");
        EXPECT_EQ(grant(), "<none>");
        h.Ok();
    });
    sheet.DoModal();
    // The one box is the refusal of the http address; the sign-in and the sign-out raised none.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The Authorization URL \"http://127.0.0.1:" + port +
                                       "/authorize\" does not begin with https://, and Wendlow signs in over https only.");
    // The addresses typed on the page are stored by OK, not by signing in, and signing out does
    // not clear them.
    EXPECT_EQ(Stored(), With(before, {{"Options/Authorization URL", base + "/authorize"},
                                      {"Options/Token URL", base + "/token"}, {"Options/Client ID", "wendlow-test"},
                                      {"Options/Scope", "mail"}, {"Options/EM", ""}, {"Options/Add Text", "1"},
                                      {"Options/Text", ""}}));
    // Later tests in the same process must not find the scripted xdg-open, whose folder goes away
    // with dir.
    setenv("PATH", path.c_str(), 1);
    server.kill();
    // Waits for the killed server to end before its QProcess and the folder it was given are
    // destroyed.
    server.waitForFinished(10000);
}
