// The combo box and multi-line edit controls on a real dialog (the composer's
// template): list searches, the field's selection, notifications, and the toolkit's
// own helpers kept out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/combobox.h"
#include "platform/wnd.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kTo = 1011, kSubject = 1013, kBody = 1010;

class Host : public CDialog {
public:
    Host() : CDialog(134) {}
    CComboBox m_to, m_subject;
    CEdit m_body;
    std::vector<std::pair<int, UINT>> seen;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kTo, m_to);
        DDX_Control(pDX, kSubject, m_subject);
        DDX_Control(pDX, kBody, m_body);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (HIWORD(wParam) != BN_CLICKED)
            seen.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
};

void WithHost(const std::function<void(Host&)>& body)
{
    Host host;
    QTimer::singleShot(0, qApp, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.GetWidget()));
        body(host);
        host.EndDialog(IDCANCEL);
    });
    host.DoModal();
}

QLineEdit* Field(CComboBox& c) { return qobject_cast<QComboBox*>(c.GetWidget())->lineEdit(); }

int Count(const Host& h, int id, UINT code)
{
    return static_cast<int>(std::count(h.seen.begin(), h.seen.end(), std::make_pair(id, code)));
}

}  // namespace

TEST(ComboBox, SearchesIgnoreCaseAsTheLanguageDoes)
{
    WithHost([](Host& h) {
        CComboBox& c = h.m_to;
        for (const char* e : {"Smithers", "smith", "Åsa Berg", "Ærø"})
            c.AddString(e);
        EXPECT_EQ(c.GetCount(), 4);
        EXPECT_EQ(c.GetLBTextLen(2), 8);  // characters, not bytes
        EXPECT_EQ(c.GetLBTextLen(4), CB_ERR);
        std::string t;
        EXPECT_EQ(c.GetLBText(3, t), 3);
        EXPECT_EQ(t, "Ærø");
        EXPECT_EQ(c.FindStringExact(-1, "SMITH"), 1);
        EXPECT_EQ(c.FindStringExact(-1, "smit"), CB_ERR);
        EXPECT_EQ(c.FindStringExact(-1, "åsa berg"), 2);
        EXPECT_EQ(c.FindStringExact(1, "smithers"), 0);  // goes round the end
        EXPECT_EQ(c.FindString(-1, "smith"), 0);         // first in list order
        EXPECT_EQ(c.FindString(0, "smith"), 1);
        EXPECT_EQ(c.FindString(-1, "æ"), 3);
        // Nothing above touched the field or the selection.
        EXPECT_EQ(c.GetWindowText(), "");
        EXPECT_EQ(c.GetCurSel(), CB_ERR);

        EXPECT_EQ(c.SelectString(-1, "å"), 2);
        EXPECT_EQ(c.GetCurSel(), 2);
        EXPECT_EQ(c.GetWindowText(), "Åsa Berg");
        EXPECT_EQ(c.SelectString(-1, "nobody"), CB_ERR);
        EXPECT_EQ(c.GetCurSel(), 2);
        // Selected already: the field still gets the entry's whole text.
        c.SetWindowText("ås");
        EXPECT_EQ(c.SelectString(-1, "ås"), 2);
        EXPECT_EQ(c.GetWindowText(), "Åsa Berg");
        // The program's changes send no notifications.
        EXPECT_EQ(Count(h, kTo, CBN_EDITCHANGE) + Count(h, kTo, CBN_EDITUPDATE) + Count(h, kTo, CBN_SELCHANGE), 0);
    });
}

TEST(ComboBox, EditSelectionInCharacters)
{
    WithHost([](Host& h) {
        CComboBox& c = h.m_to;
        c.SetWindowText("Ærø Åsa");
        EXPECT_TRUE(c.SetEditSel(2, 5));
        EXPECT_EQ(c.GetEditSel(), MAKELONG(2, 5));
        EXPECT_EQ(Field(c)->selectedText().toStdString(), "ø Å");
        c.SetEditSel(4, -1);  // to the end
        EXPECT_EQ(c.GetEditSel(), MAKELONG(4, 7));
        c.SetEditSel(-1, 0);  // no selection
        EXPECT_FALSE(Field(c)->hasSelectedText());
        c.SetEditSel(3, 3);
        EXPECT_EQ(c.GetEditSel(), MAKELONG(3, 3));
        EXPECT_EQ(Field(c)->cursorPosition(), 3);
        // Adding an entry leaves the field as it is.
        c.AddString("Other");
        EXPECT_EQ(c.GetWindowText(), "Ærø Åsa");
        EXPECT_EQ(c.GetEditSel(), MAKELONG(3, 3));
    });
}

TEST(ComboBox, TheToolkitNeitherCompletesNorInsertsNorRespells)
{
    WithHost([](Host& h) {
        CComboBox& c = h.m_to;
        c.AddString("Smith");
        EXPECT_EQ(qobject_cast<QComboBox*>(c.GetWidget())->completer(), nullptr);
        c.SetFocus();
        QTest::keyClicks(QApplication::focusWidget(), "smi");
        EXPECT_EQ(c.GetWindowText(), "smi");
        QTest::keyClicks(QApplication::focusWidget(), "th");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(c.GetWindowText(), "smith");  // not the entry's "Smith"
        EXPECT_EQ(c.GetCount(), 1);
        // Leaving a field that holds an entry's text exactly is not choosing the entry.
        c.SetWindowText("Smith");
        h.m_subject.SetFocus();
        EXPECT_EQ(Count(h, kTo, CBN_SELCHANGE), 0);
        c.SetFocus();
        // One update and one change per key, update first.
        ASSERT_GE(h.seen.size(), 2u);
        EXPECT_EQ(Count(h, kTo, CBN_EDITUPDATE), 5);
        EXPECT_EQ(Count(h, kTo, CBN_EDITCHANGE), 5);
        auto first = std::find_if(h.seen.begin(), h.seen.end(), [](auto& p) { return p.second == CBN_EDITUPDATE; });
        ASSERT_NE(first + 1, h.seen.end());
        EXPECT_EQ(first[1].second, CBN_EDITCHANGE);
    });
}

TEST(ComboBox, FocusNotificationsOnlyWhenTheFocusReallyMoves)
{
    WithHost([](Host& h) {
        h.m_to.SetFocus();
        h.m_subject.SetFocus();
        EXPECT_EQ(Count(h, kTo, CBN_KILLFOCUS), 1);
        EXPECT_EQ(Count(h, kSubject, CBN_SETFOCUS), 1);
        h.seen.clear();
        testenv::ExpectQtMessage raise("This plugin does not support raise()");
        testenv::ExpectQtMessage grab("This plugin does not support grabbing the keyboard");
        h.m_subject.ShowDropDown(TRUE);
        h.m_subject.ShowDropDown(FALSE);
        EXPECT_EQ(Count(h, kSubject, CBN_KILLFOCUS), 0);
        EXPECT_EQ(Count(h, kSubject, CBN_DROPDOWN), 1);
        h.m_body.SetFocus();
        EXPECT_EQ(Count(h, kSubject, CBN_KILLFOCUS), 1);
    });
}

TEST(MultiLineEdit, EnterBreaksTheLineAndTheTextComesWithCrLf)
{
    WithHost([](Host& h) {
        h.m_body.SetFocus();
        QWidget* w = QApplication::focusWidget();
        QTest::keyClicks(w, "one");
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);  // a break too, not a soft one
        QTest::keyClicks(w, QString::fromUtf8("2\xc2\xa0" "3"));  // a no-break space stays one
        EXPECT_EQ(h.m_body.GetWindowText(), "one\r\n\r\n2\xc2\xa0" "3");
        EXPECT_TRUE(h.GetWidget()->isVisible());  // Enter did not press "Send"
        h.m_body.SetWindowText("a\r\nb");
        EXPECT_EQ(qobject_cast<QPlainTextEdit*>(h.m_body.GetWidget())->toPlainText().toStdString(), "a\nb");
        EXPECT_EQ(h.m_body.GetWindowText(), "a\r\nb");
    });
}

namespace {
int g_dialogKeys = 0;
class KeyCountingHost : public Host {
public:
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
            ++g_dialogKeys;
        return Host::PreTranslateMessage(pMsg);
    }
};
}  // namespace

// Enter in a box goes up to the dialog, which presses its default button; on the way
// the dialog is offered the key once, not again when the toolkit passes it on.
TEST(ComboBox, EnterIsOfferedOnceAndPressesTheDefaultButton)
{
    KeyCountingHost host;
    g_dialogKeys = 0;
    QTimer::singleShot(0, qApp, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.GetWidget()));
        host.m_to.SetFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(host.DoModal(), IDOK);
    EXPECT_EQ(g_dialogKeys, 1);
}
