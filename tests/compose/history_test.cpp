// The history lists through the composer: what it loads, what joins a list when a box
// is left, and what one "Send" writes back, in which order.
#include <QDir>
#include <gtest/gtest.h>

#include "compose/history.h"
#include "platform/profile.h"
#include "tests/compose/composer.h"
#include "tests/support/fake_smtp_server.h"

using namespace composer;
namespace profile = platform::profile;

namespace {

// These tests seed the profile, drive the composer's dialog, and compare the combo boxes (ListOf)
// or the profile read back (Stored) with what is expected. The fixture points the Post Server at a
// port nobody listens on, so a send gets as far as writing the history and then ends in an error
// box, which BoxAnswerer accepts. Two tests also hook the profile's write observer around the
// click on "Send", one to record the order of writes and one to make saving fail.
const char* const kSections[] = {"History\\To", "History\\Add", "History\\Sub"};
const int kBoxes[] = {IDC_TO, IDC_ADDRESS, IDC_SUBJECT};

std::vector<std::string> ListOf(CNewMailDlg& dlg, int id)
{
    std::vector<std::string> out;
    QComboBox* c = Combo(dlg, id);
    for (int i = 0; i < c->count(); ++i)
        out.push_back(c->itemText(i).toStdString());
    return out;
}

// Reads "Max", then the keys 0 to Max-1; a hole shows up as "<missing>" instead of shortening the
// result. A section without a count reads as empty, so tests that must tell the two apart use
// KeyExists or a default of -1.
std::vector<std::string> Stored(const char* section)
{
    std::vector<std::string> out;
    int n = profile::GetInt(section, "Max", 0);
    for (int i = 0; i < n; ++i)
        out.push_back(profile::GetString(section, std::to_string(i), "<missing>"));
    return out;
}

// Writes the entries under their indices, then the count: two entries give "0", "1" and Max = 2.
// Keys already stored past the new count are left in place.
void Store(const char* section, const std::vector<std::string>& entries)
{
    profile::Batch batch;
    for (std::size_t i = 0; i < entries.size(); ++i)
        profile::WriteString(section, std::to_string(i), entries[i]);
    profile::WriteInt(section, "Max", static_cast<int>(entries.size()));
}

class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        // Sends fail at once: nobody listens there.
        int port;
        {
            // Takes a port number that was just in use by a real listener; the inner block ends
            // the server's life before the number goes into the profile.
            FakeSmtpServer gone;
            port = gone.Port();
        }
        profile::WriteString("Options", "POS", "127.0.0.1:" + std::to_string(port));
    }
    CWinApp m_app;
    // A message box is modal and would hold up the test until someone clicked it.
    BoxAnswerer m_boxes;
};

// Global because the observer is a plain function pointer and cannot capture a test's locals.
std::vector<std::pair<std::string, std::string>> g_writes;
void Record(const std::string& section, const std::string& key) { g_writes.emplace_back(section, key); }

}  // namespace

TEST_F(History, AnEmptyProfileGivesEmptyListsAndTheFirstSendMakesTheSections)
{
    RunComposer([](CNewMailDlg& dlg) {
        for (int id : kBoxes)
            EXPECT_EQ(Combo(dlg, id)->count(), 0);
        // Typed but never left: not remembered, so not saved.
        TypeInto(Combo(dlg, IDC_SUBJECT), "Unsaved{ENTER}");
    });
    for (const char* s : kSections) {
        EXPECT_TRUE(profile::KeyExists(s)) << s;
        // The default of -1 tells a stored count of 0 from no count at all.
        EXPECT_EQ(profile::GetInt(s, "Max", -1), 0) << s;
    }
}

TEST_F(History, StoredListsLoadInIndexOrderGapsAndDuplicatesIncluded)
{
    // Key "1" is left out on purpose: with a count of 3 it must load as an empty item between
    // "Ann" and "Cem", not close the gap.
    profile::WriteInt("History\\To", "Max", 3);
    profile::WriteString("History\\To", "0", "Ann");
    profile::WriteString("History\\To", "2", "Cem");
    // Loading keeps exact repeats and case variants; ignoring case matters only when a box is
    // left.
    Store("History\\Add", {"a@example.org", "A@example.org", "a@example.org"});
    // A negative count loads nothing, even though entry "0" exists.
    profile::WriteInt("History\\Sub", "Max", -2);
    profile::WriteString("History\\Sub", "0", "never read");
    profile::WriteString("History\\Sub", "5", "left over");
    RunComposer([](CNewMailDlg& dlg) {
        EXPECT_EQ(ListOf(dlg, IDC_TO), (std::vector<std::string>{"Ann", "", "Cem"}));
        EXPECT_EQ(ListOf(dlg, IDC_ADDRESS), (std::vector<std::string>{"a@example.org", "A@example.org", "a@example.org"}));
        EXPECT_EQ(ListOf(dlg, IDC_SUBJECT), std::vector<std::string>{});
        // The fields start empty, the caption as the template has it.
        EXPECT_EQ(Fields(dlg), (std::vector<std::string>{"", "", "", "", "New EMail"}));
    });
}

TEST_F(History, AHugeCountLoadsOnlyUpToTheHighestStoredEntry)
{
    // A hand-edited count must not decide how many reads the composer makes.
    profile::WriteInt("History\\To", "Max", 2000000000);
    // The highest index stored is 2, so three items load, not two billion.
    profile::WriteString("History\\To", "0", "Ann");
    profile::WriteString("History\\To", "2", "Cem");
    // Names that are not the list's own indices are no entries.
    profile::WriteString("History\\To", "0009", "padded");
    profile::WriteString("History\\To", "-7", "negative");
    // This number does not fit in a 32-bit int, so it must not wrap round to some index or lift
    // the limit.
    profile::WriteString("History\\To", "99999999999", "past any count");
    // The count still caps what is stored beyond it.
    profile::WriteInt("History\\Add", "Max", 2);
    // With a count of 2 only indices 0 and 1 load; "1" is missing and comes out empty, and "5" is
    // ignored.
    profile::WriteString("History\\Add", "0", "a@example.org");
    profile::WriteString("History\\Add", "5", "beyond the count");
    RunComposer([](CNewMailDlg& dlg) {
        EXPECT_EQ(ListOf(dlg, IDC_TO), (std::vector<std::string>{"Ann", "", "Cem"}));
        EXPECT_EQ(ListOf(dlg, IDC_ADDRESS), (std::vector<std::string>{"a@example.org", ""}));
    });
}

TEST_F(History, LeavingABoxRemembersItsTextOnceIgnoringCase)
{
    Store("History\\To", {"Åsa Berg"});
    RunComposer([](CNewMailDlg& dlg) {
        QComboBox* to = Combo(dlg, IDC_TO);
        TypeInto(to, "Alice{TAB}");
        EXPECT_EQ(ListOf(dlg, IDC_TO), (std::vector<std::string>{"Åsa Berg", "Alice"}));
        // Again in capitals, and a stored name in other capitals: nothing joins.
        dlg.m_comboTo.SetWindowText("ALICE");
        // The text is set directly because typed keys would be completed to the stored spelling
        // "Alice", and the comparison ignoring case would go untested.
        TypeInto(to, "{TAB}");
        // Needs case folding beyond ASCII: comparing only a to z without case would take "å" and
        // "Å" for different names and add a third entry.
        dlg.m_comboTo.SetWindowText("åSA BERG");
        TypeInto(to, "{TAB}");
        dlg.m_comboTo.SetWindowText("");
        TypeInto(to, "{TAB}");
        EXPECT_EQ(ListOf(dlg, IDC_TO), (std::vector<std::string>{"Åsa Berg", "Alice"}));
        // Opening the list is not leaving the box.
        TypeInto(to, "Bob");
        {
            // Opening the popup makes the offscreen platform print these two messages, so they are
            // expected just for this block.
            testenv::ExpectQtMessage raise("This plugin does not support raise()");
            testenv::ExpectQtMessage grab("This plugin does not support grabbing the keyboard");
            dlg.m_comboTo.ShowDropDown(TRUE);
            EXPECT_TRUE(dlg.m_comboTo.GetDroppedState());
            EXPECT_EQ(ListOf(dlg, IDC_TO).size(), 2u);
            dlg.m_comboTo.ShowDropDown(FALSE);
        }
        EXPECT_EQ(ListOf(dlg, IDC_TO).size(), 2u);
        // Closing without "Send" writes nothing.
    });
    // "Alice" had joined the list in the dialog, yet the profile still holds only what Store put
    // there.
    EXPECT_EQ(Stored("History\\To"), std::vector<std::string>{"Åsa Berg"});
    EXPECT_FALSE(profile::KeyExists("History\\Add"));
}

TEST_F(History, FiveHundredEntriesAreWrittenBackWholeWithTheNewOne)
{
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back("Name " + std::to_string(i));
    Store("History\\To", names);
    RunComposer([](CNewMailDlg& dlg) {
        EXPECT_EQ(Combo(dlg, IDC_TO)->count(), 500);
        TypeInto(Combo(dlg, IDC_TO), "Zoë{TAB}");
        // "Zoë" joined at index 500 when {TAB} left the box, so the send has 501 entries to write.
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    names.push_back("Zoë");
    EXPECT_EQ(Stored("History\\To"), names);
}

TEST_F(History, OneSendWritesAllEntriesThenTheCounts)
{
    Store("History\\To", {"Ann"});
    g_writes.clear();
    RunComposer([](CNewMailDlg& dlg) {
        // The first {TAB} both remembers "Bob" and moves on to the address box, where the second
        // text lands.
        TypeInto(Combo(dlg, IDC_TO), "Bob{TAB}bob@example.org{TAB}");
        // Set only around the click, so the writes made by Store are not recorded.
        profile::SetWriteObserverForTesting(&Record);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        profile::SetWriteObserverForTesting(nullptr);
    });
    using W = std::pair<std::string, std::string>;
    // Entries of all lists come before the first count. "Ann" is written again though unchanged,
    // and the empty subject list still gets its count.
    EXPECT_EQ(g_writes, (std::vector<W>{{"History\\To", "0"}, {"History\\To", "1"}, {"History\\Add", "0"},
                                        {"History\\To", "Max"}, {"History\\Add", "Max"}, {"History\\Sub", "Max"}}));
    EXPECT_EQ(Stored("History\\To"), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Stored("History\\Add"), std::vector<std::string>{"bob@example.org"});
}

TEST_F(History, ListsDeletedWhileTheComposerIsOpenAreWrittenBackByTheNextSend)
{
    Store("History\\To", {"Ann", "Bob"});
    Store("History\\Sub", {"Notes"});
    RunComposer([](CNewMailDlg& dlg) {
        // The send must take its entries from the open dialog's lists, since the profile no longer
        // has them; "Notes" returns although its box was never touched.
        for (const char* s : kSections)
            profile::RemoveKey(s);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(Stored("History\\To"), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Stored("History\\Sub"), std::vector<std::string>{"Notes"});
    EXPECT_EQ(profile::GetInt("History\\Add", "Max", -1), 0);
}

// While the history is written, a folder stands where the profile file goes (that
// fails for root too); the box puts the file back, so the send still finds its server.
void FolderForTheFile(const std::string&, const std::string&)
{
    static const QString file = QString::fromStdString(profile::StorePath());
    // The observer is called for more than one write; the file set aside marks the swap as done.
    if (QFile::exists(file + ".aside"))
        return;
    QFile::rename(file, file + ".aside");
    QDir().mkpath(file);
}

TEST_F(History, AHistoryThatCannotBeSavedSaysSoOnceAndTheSendGoesOn)
{
    const QString file = QString::fromStdString(profile::StorePath());
    // One left by an earlier run that broke off would make FolderForTheFile return at once, and
    // nothing would fail.
    QFile::remove(file + ".aside");
    m_boxes.onBox = [&](QMessageBox*) {
        // rmdir succeeds only while the folder stands there. At the first box it does and the file
        // goes back; at the second the path is a file again, so nothing moves. This runs before
        // the box is accepted, hence before the send goes on.
        if (QDir().rmdir(file))
            QFile::rename(file + ".aside", file);
    };
    RunComposer([&](CNewMailDlg& dlg) {
        TypeInto(Combo(dlg, IDC_TO), "Bob{TAB}bob@example.org{TAB}");
        profile::SetWriteObserverForTesting(&FolderForTheFile);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        profile::SetWriteObserverForTesting(nullptr);
    });
    // Clears up in case no box came to do it, so that a folder does not block the profile for
    // later tests.
    QDir().rmdir(file);
    QFile::remove(file + ".aside");
    // An ASSERT, because the checks below index both texts.
    ASSERT_EQ(m_boxes.texts.size(), 2u) << (m_boxes.texts.empty() ? "" : m_boxes.texts[0]);
    EXPECT_EQ(m_boxes.texts[0], "Wendlow could not save its settings in " + file.toStdString() + ": Is a directory.");
    // The send was still tried: nobody listens at the Post Server.
    EXPECT_EQ(m_boxes.texts[1].rfind("Unable to Connect", 0), 0u) << m_boxes.texts[1];
}
