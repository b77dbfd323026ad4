// The property sheet's own behaviour, with pages that record what the sheet asks of
// them (on the Options pages' templates, the only page templates there are).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>

#include "platform/propsheet.h"

namespace {

using Log = std::vector<std::string>;

// Runs a property sheet of three recording pages and checks when it makes, fills, leaves and
// closes them, then its keyboard handling and a multi-line field. Each page adds its name and a
// word to one log owned by the sheet, so the order across pages shows too. The tests act from a
// callback inside DoModal and empty the log between steps, so a comparison covers only what came
// since. The overrides log before they call the base class, so whatever the base sets off comes
// after their own word.
class ProbePage : public CPropertyPage {
public:
    ProbePage(UINT id, Log& log, std::string name) : CPropertyPage(id), m_log(log), m_name(std::move(name)) {}
    // While TRUE, OnKillActive answers FALSE without calling the base class.
    BOOL m_bRefuseLeave = FALSE;

    BOOL OnInitDialog() override
    {
        Note("init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override
    {
        Note("set");
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override
    {
        Note("kill");
        return m_bRefuseLeave ? FALSE : CPropertyPage::OnKillActive();
    }
    void OnOK() override { Note("ok"); }
    void OnCancel() override { Note("cancel"); }
    // Moves no data; it records only the direction, "save" from controls to members and "load" the
    // other way.
    void DoDataExchange(CDataExchange* pDX) override { Note(pDX->m_bSaveAndValidate ? "save" : "load"); }

private:
    void Note(const char* what) { m_log.push_back(m_name + ":" + what); }
    Log& m_log;
    std::string m_name;
};

struct ProbeSheet : CPropertySheet {
    // Declared before the pages, which keep a reference to it: members are built in this order and
    // destroyed in reverse.
    Log log;
    ProbePage a{106, log, "A"}, b{107, log, "B"}, c{108, log, "C"};
    ProbeSheet() : CPropertySheet("Options")
    {
        AddPage(&a);
        AddPage(&b);
        AddPage(&c);
    }
    // Object names are control numbers in decimal: "1" is OK, "2" Cancel and "12321" Apply. A
    // page's controls can be found only once that page has been made.
    QWidget* Find(const char* name) const { return GetWidget()->findChild<QWidget*>(name); }
    QTabWidget* Tabs() const { return GetWidget()->findChild<QTabWidget*>("tabs"); }
    // As the user does it: a click on the tab.
    void ClickTab(int i)
    {
        // tabRect is in the tab bar's coordinates, so the click has to go to the bar and not to
        // the tab widget.
        QTabBar* bar = Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
    // Empties the log in place, so the pages' references to it stay good.
    Log Take() { return std::exchange(log, {}); }
};

// Call it before DoModal, whose event loop runs the callback. The callback has to bring the sheet
// to an end, or DoModal does not return.
void WhenModal(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

}  // namespace

TEST(PropertySheet, PagesAreMadeWhenFirstShownAndExchangeDataWhenLeftAndShownAgain)
{
    ProbeSheet sheet;
    // An ASSERT failing in the callback leaves only the callback, so this tells the outer test
    // whether it ran to its end.
    bool ran = false;
    WhenModal([&] {
        QWidget* w = sheet.GetWidget();
        EXPECT_EQ(w->windowTitle().toStdString(), "Options");
        QTabWidget* tabs = sheet.Tabs();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0).toStdString(), "General");
        EXPECT_EQ(tabs->tabText(1).toStdString(), "Advanced");
        EXPECT_EQ(tabs->tabText(2).toStdString(), "Server Settings");
        auto* ok = qobject_cast<QPushButton*>(sheet.Find("1"));
        auto* cancel = qobject_cast<QPushButton*>(sheet.Find("2"));
        auto* apply = qobject_cast<QPushButton*>(sheet.Find("12321"));
        ASSERT_TRUE(ok && cancel && apply);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_TRUE(apply->isVisible());
        EXPECT_FALSE(apply->isEnabled());
        // Buttons in a row at the bottom right, below the tabs, in this order.
        EXPECT_LT(ok->x(), cancel->x());
        EXPECT_LT(cancel->x(), apply->x());
        EXPECT_GT(ok->y(), tabs->geometry().bottom());
        // The page as its template says, with the focus on its first control.
        auto u = platform::BaseUnitsFor(8);
        QWidget* page = sheet.a.GetWidget();
        ASSERT_NE(page, nullptr);
        // Template sizes are in dialog units, a quarter of the character width and an eighth of
        // its height; adding half the divisor rounds to the nearest pixel. With a cxChar of 6 the
        // width is (1422 + 2) / 4 = 356.
        EXPECT_EQ(page->width(), (237 * u.cxChar + 2) / 4);
        EXPECT_EQ(page->height(), (141 * u.cyChar + 4) / 8);
        EXPECT_EQ(w->focusWidget(), sheet.Find("1006"));
        EXPECT_EQ(sheet.b.m_hWnd, nullptr);
        EXPECT_EQ(sheet.c.m_hWnd, nullptr);
        EXPECT_EQ(sheet.Take(), (Log{"A:init", "A:load", "A:set"}));

        sheet.ClickTab(1);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_NE(sheet.b.m_hWnd, nullptr);
        EXPECT_EQ(sheet.c.m_hWnd, nullptr);
        // The old page is left and saved before the new one is made, so a refusal can still stop
        // the change.
        EXPECT_EQ(sheet.Take(), (Log{"A:kill", "A:save", "B:init", "B:load", "B:set"}));

        sheet.ClickTab(0);  // shown again: the data exchange runs, no second init
        // On a return "load" follows "set", while on first showing it comes before it.
        EXPECT_EQ(sheet.Take(), (Log{"B:kill", "B:save", "A:set", "A:load"}));

        QTest::mouseClick(apply, Qt::LeftButton);  // disabled: nothing
        EXPECT_TRUE(sheet.Take().empty());
        QTest::mouseClick(ok, Qt::LeftButton);
        ran = true;
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    ASSERT_TRUE(ran);
    // The current page is left first; the page never shown is not asked.
    EXPECT_EQ(sheet.Take(), (Log{"A:kill", "A:save", "A:ok", "B:ok"}));
    // The windows are gone once DoModal returns, but the page objects and their log remain to be
    // read.
    EXPECT_EQ(sheet.GetSafeHwnd(), nullptr);
    EXPECT_EQ(sheet.a.m_hWnd, nullptr);
    EXPECT_EQ(sheet.b.m_hWnd, nullptr);
}

TEST(PropertySheet, CancelEscapeAndTheCloseBoxResetOnlyTheShownPages)
{
    const std::vector<std::pair<const char*, std::function<void(ProbeSheet&)>>> ways = {
        {"Cancel button", [](ProbeSheet& s) { QTest::mouseClick(s.Find("2"), Qt::LeftButton); }},
        {"Escape", [](ProbeSheet& s) { QTest::keyClick(s.Find("1005"), Qt::Key_Escape); }},
        {"close box", [](ProbeSheet& s) { s.GetWidget()->close(); }},
    };
    for (const auto& [name, how] : ways) {
        ProbeSheet sheet;
        // Copied by name because C++17 lambdas cannot capture a structured binding directly.
        WhenModal([&, how = how] {
            sheet.ClickTab(2);
            // Drops the entries from opening and changing tabs, so that only the closing is
            // compared.
            sheet.Take();
            how(sheet);
        });
        EXPECT_EQ(sheet.DoModal(), IDCANCEL) << name;
        // No "kill" or "save" here: cancelling does not ask the current page for leave. B was
        // never shown and hears nothing.
        EXPECT_EQ(sheet.Take(), (Log{"A:cancel", "C:cancel"})) << name;
    }
}

TEST(PropertySheet, EnterInAFieldIsOk)
{
    ProbeSheet sheet;
    WhenModal([&] { QTest::keyClick(sheet.Find("1006"), Qt::Key_Return); });
    EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST(PropertySheet, APageThatRefusesToBeLeftStaysForward)
{
    ProbeSheet sheet;
    sheet.a.m_bRefuseLeave = TRUE;
    WhenModal([&] {
        sheet.ClickTab(2);
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
        // C was not even made, so the refusal takes effect before the new page is created.
        EXPECT_EQ(sheet.c.m_hWnd, nullptr);
        QTest::mouseClick(sheet.Find("1"), Qt::LeftButton);  // refused too: the sheet stays
        EXPECT_TRUE(sheet.GetWidget()->isVisible());
        sheet.Take();
        // Cancel gets through although page A still refuses to be left.
        QTest::mouseClick(sheet.Find("2"), Qt::LeftButton);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(sheet.Take(), (Log{"A:cancel"}));
}

TEST(PropertySheet, KeyboardRunsThroughThePageToTheButtonsAndToTheNextPage)
{
    ProbeSheet sheet;
    WhenModal([&] {
        sheet.ClickTab(1);  // a page made after the buttons still comes before them
        // Looked up after the tab click, since the page and its controls do not exist before it.
        QWidget* close = sheet.Find("1024");
        QWidget* last = sheet.Find("1061");  // the page's last control
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Tab);
        EXPECT_EQ(sheet.GetWidget()->focusWidget(), sheet.Find("1"));
        QTest::keyClick(sheet.Find("1"), Qt::Key_Tab);
        EXPECT_EQ(sheet.GetWidget()->focusWidget(), sheet.Find("2"));
        // Ctrl+Tab from within a page brings the next one forward, as a click on its tab does.
        sheet.Take();
        QTest::keyClick(close, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_EQ(sheet.Take(), (Log{"B:kill", "B:save", "C:init", "C:load", "C:set"}));
        sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
}

TEST(PropertySheet, MultiLineFieldWrapsAtItsRightEdge)
{
    ProbeSheet sheet;
    WhenModal([&] {
        auto* text = qobject_cast<QPlainTextEdit*>(sheet.Find("1022"));
        ASSERT_NE(text, nullptr);
        // One paragraph of 8 × 41 = 328 characters with no line break, so a second layout line can
        // come only from wrapping.
        text->setPlainText(QString(40, QLatin1Char('w')).append(QLatin1Char(' ')).repeated(8));
        // Polls, because the layout may follow the text change only after events have been
        // handled.
        QTRY_VERIFY(text->document()->firstBlock().layout()->lineCount() > 1);
        EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Enter starts a new line; the lines come out joined by CR LF.
        text->clear();
        QTest::keyClicks(text, "one");
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, "two");
        std::string got;
        sheet.a.GetDlgItemText(1022, got);
        EXPECT_EQ(got, "one\r\ntwo");
        // Enter went to the field and did not press the default OK button.
        EXPECT_TRUE(sheet.GetWidget()->isVisible());
        sheet.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}
