// The About box as a user meets it: its links (colours, cursor, tooltip, opening)
// and the update check against a web server on loopback.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

#include "about/about_dlg.h"
#include "platform/animate.h"
#include "platform/wait.h"
#include "tests/about/fixtures.h"
#include "tests/support/message_boxes.h"

namespace {

// A zero-delay timer fires only once an event loop runs, so a function queued just before DoModal
// runs inside the dialog's own loop. Called after DoModal, it would find the box already closed.
void WhenModal(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

// Gives the colour of the link's latest paint, read back from a property on the widget. Since each
// call paints first, a change of state made just before the call is already in the answer.
COLORREF ColourOf(CWnd& link)
{
    QWidget* w = link.GetWidget();
    w->grab();  // paints, which asks for the colours
    return static_cast<COLORREF>(w->property("wendlowTextColor").toUInt());
}

class AboutBox : public FakeDesktop {
protected:
    // Collects the message boxes raised during a test, so that they can be counted and their text
    // compared.
    testenv::MessageBoxCapture capture;
    // Runs the About box, calls f inside it, closes it.
    void Run(std::function<void(CAboutDlg&)> f)
    {
        CAboutDlg dlg;
        // Guards against a box that closes without calling f: the expectations inside f would then
        // be skipped and the test would pass unnoticed.
        bool ran = false;
        WhenModal([&] {
            f(dlg);
            ran = true;
            // DoModal returns only after this. An ASSERT that fails in f leaves f alone, so the
            // box is still closed and the test cannot hang here.
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        EXPECT_TRUE(ran);
    }
};

}  // namespace

// Takes one link through its states in a fixed order: plain, hovered, left, clicked, unfocused.
// Each step builds on the one before, so the steps cannot be swapped freely.
TEST_F(AboutBox, LinksShowTheirStateInTheirColour)
{
    FakeOpener(0);
    Run([&](CAboutDlg& dlg) {
        CHyperLink& mail = dlg.m_linkMail;
        EXPECT_EQ(mail.GetTarget(), MAIL_LINK_TARGET);
        EXPECT_EQ(mail.GetWindowText(), "wendlow@corvane.example");
        EXPECT_TRUE(mail.GetWidget()->font().underline());
        EXPECT_EQ(ColourOf(mail), CHyperLink::s_clrLink);

        // Hover: red while the pointer is over it, with the hand cursor.
        QWidget* w = mail.GetWidget();
        QTest::mouseMove(w, QPoint(2, 2));
        EXPECT_TRUE(mail.IsMouseOver());
        EXPECT_EQ(ColourOf(mail), CHyperLink::s_clrHover);
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
        // The tooltip comes up after a delay, so this retries with the event loop running instead
        // of comparing once.
        QTRY_COMPARE(mail.GetToolTip().GetShownText(), std::string(MAIL_LINK_TARGET));
        // The point lies 20 pixels beyond the link's right edge, which ends the hover.
        QTest::mouseMove(w, QPoint(w->width() + 20, 2));
        EXPECT_FALSE(mail.IsMouseOver());

        // Click: opens; selected while focused, opened colour afterwards.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(mail.IsOpened());
        ASSERT_TRUE(Recorded("opened"));
        EXPECT_EQ(*Recorded("opened"), std::vector<std::string>{MAIL_LINK_TARGET});
        // The pointer has to leave first, or the hover colour could be read in place of the
        // selected one.
        QTest::mouseMove(w, QPoint(w->width() + 20, 2));
        EXPECT_EQ(ColourOf(mail), CHyperLink::s_clrSelected);
        dlg.GetDlgItem(IDC_HELP_BUTTON)->SetFocus();
        // The message is sent in addition to moving the focus, so the check does not depend on a
        // focus event having been delivered by then.
        mail.SendMessage(WM_KILLFOCUS);
        EXPECT_FALSE(mail.IsSelected());
        EXPECT_EQ(ColourOf(mail), CHyperLink::s_clrOpened);
    });
}

// WCAG's contrast ratio, the measure of a readable colour.
double Contrast(COLORREF a, COLORREF b)
{
    // Relative luminance, from 0 for black to 1 for white. A COLORREF keeps red in its lowest
    // byte, then green, then blue, and the weights follow that order.
    auto lum = [](COLORREF c) {
        // Undoes the sRGB curve for one channel: 0 to 255 becomes 0 to 1, with a straight piece
        // near black and a power curve above it.
        auto ch = [](int v) {
            double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c & 0xFF) + 0.7152 * ch((c >> 8) & 0xFF) + 0.0722 * ch((c >> 16) & 0xFF);
    };
    double x = lum(a), y = lum(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, the highest ratio there is.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Turns Qt's red-first notation into a COLORREF for comparing: "#8ab4f8" becomes 0x00F8B48A.
COLORREF Ref(const char* hex)
{
    QColor c(hex);
    return RGB(c.red(), c.green(), c.blue());
}

// A dark theme: the links take the palette's colours when they read on its
// background, and readable ones of ours when they do not.
TEST_F(AboutBox, OnADarkPaletteTheLinksStayReadable)
{
    FakeOpener(0);
    // The palette belongs to the whole application, so it is kept here and put back at the end;
    // later tests would otherwise run in the dark theme.
    const QPalette light = QApplication::palette();
    // The second row's pure blue reaches a contrast of only about 1.9 on #222020. The third is a
    // near miss, about 4.1 for the link and 4.4 for the visited colour, so it shows that the limit
    // of 4.5 is really applied.
    struct Case {
        const char* link;
        const char* visited;
        bool palettes;  // the palette's own colours are used
    } cases[] = {{"#8ab4f8", "#c58af9", true}, {"#0000ff", "#800080", false}, {"#2a82da", "#a070d0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor("#222020"));
        dark.setColor(QPalette::WindowText, QColor("#e0e0e0"));
        dark.setColor(QPalette::Link, QColor(c.link));
        dark.setColor(QPalette::LinkVisited, QColor(c.visited));
        // Set before Run builds the dialog, so the links are created and painted under the dark
        // theme.
        QApplication::setPalette(dark);
        const COLORREF bg = Ref("#222020");
        Run([&](CAboutDlg& dlg) {
            CHyperLink& mail = dlg.m_linkMail;
            QWidget* w = mail.GetWidget();
            COLORREF link = ColourOf(mail);
            // With the variable set, the one case that uses the palette's own colours also saves a
            // picture of the box, taken before the pointer or a click changes the link.
            if (const char* dir = std::getenv("WENDLOW_GALLERY_DIR"); dir && c.palettes)
                dlg.GetWidget()->grab().save(QString::fromUtf8(dir) + "/about-dark.png");
            QTest::mouseMove(w, QPoint(2, 2));
            COLORREF hover = ColourOf(mail);
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(2, 2));
            QTest::mouseMove(w, QPoint(w->width() + 20, 2));
            COLORREF visited = ColourOf(mail);
            for (COLORREF colour : {link, hover, visited})
                EXPECT_GE(Contrast(colour, bg), 4.5) << std::hex << colour;
            if (c.palettes) {
                EXPECT_EQ(link, Ref(c.link));
                EXPECT_EQ(visited, Ref(c.visited));
            }
            // QPalette has no role for a hovered link, so no exact colour is expected, only one
            // that differs from the plain link.
            EXPECT_NE(hover, link);
            EXPECT_NE(visited, link);
        });
    }
    QApplication::setPalette(light);
}

// Without a mouse: Tab reaches the links in the box's order, a screen reader hears
// them as links, and space opens the one that has the focus.
TEST_F(AboutBox, TabReachesTheLinksInOrderAndTheyAreLinks)
{
    FakeOpener(0);
    Run([&](CAboutDlg& dlg) {
        QWidget* ok = dlg.GetDlgItem(IDOK)->GetWidget();
        // Buttons keep their own names, though a text stands right before them.
        EXPECT_EQ(ok->accessibleName().toStdString(), "OK");
        EXPECT_EQ(dlg.GetDlgItem(IDC_HELP_BUTTON)->GetWidget()->accessibleName().toStdString(), "Help");
        QWidget* mail = dlg.m_linkMail.GetWidget();
        QWidget* web = dlg.m_linkWeb.GetWidget();
        // The count of three Tabs below holds only from this starting point: OK, then mail, web
        // and Help.
        ok->setFocus();
        std::vector<QWidget*> order;
        for (int i = 0; i < 3; ++i) {
            // The key goes to whichever widget has the focus at that moment, so each round
            // continues from where the last one ended.
            QTest::keyClick(dlg.GetWidget()->focusWidget(), Qt::Key_Tab);
            order.push_back(dlg.GetWidget()->focusWidget());
        }
        EXPECT_EQ(order, (std::vector<QWidget*>{mail, web, dlg.GetDlgItem(IDC_HELP_BUTTON)->GetWidget()}));
        for (QWidget* link : {mail, web}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::Link);
            EXPECT_EQ(a->text(QAccessible::Name), qobject_cast<QLabel*>(link)->text());
        }
        // The focus stands on Help after the third Tab, so one step back puts it on the web link.
        QTest::keyClick(dlg.GetWidget()->focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(web, Qt::Key_Space);
        EXPECT_TRUE(dlg.m_linkWeb.IsOpened());
    });
}

TEST_F(AboutBox, SpaceOpensAFocusedLinkAndEnterDoesNot)
{
    FakeOpener(0);
    Run([&](CAboutDlg& dlg) {
        CHyperLink& web = dlg.m_linkWeb;
        web.SetFocus();
        // Enter comes first, while the link is still unopened; after the space key IsOpened could
        // no longer show that Enter did nothing.
        web.SendMessage(WM_KEYDOWN, VK_RETURN);
        EXPECT_FALSE(web.IsOpened());
        web.SendMessage(WM_KEYDOWN, VK_SPACE);
        EXPECT_TRUE(web.IsOpened());
        auto args = Recorded("opened");
        ASSERT_TRUE(args);
        EXPECT_EQ(args->at(0), WebLinkTarget());
    });
}

TEST_F(AboutBox, AFailedOpenExplainsItselfAndKeepsTheColour)
{
    FakeOpener(3);  // no handler, and no registered browser either
    Run([&](CAboutDlg& dlg) {
        CHyperLink& web = dlg.m_linkWeb;
        web.SendMessage(WM_KEYDOWN, VK_SPACE);
        EXPECT_FALSE(web.IsOpened());
        ASSERT_EQ(capture.boxes.size(), 1u);
        EXPECT_EQ(capture.boxes[0].text, "Can't open link:\n\nThere is no application associated\nwith the given filename extension.");
        // Drops the focus before reading the colour, so that a selected state cannot hide whether
        // the link counts as visited.
        web.SendMessage(WM_KILLFOCUS);
        EXPECT_EQ(ColourOf(web), CHyperLink::s_clrLink);
    });
}

// A link with the focus shows a frame, not only a colour (which a visited link has
// too): Tab from OK reaches the first link, and its edge changes.
TEST_F(AboutBox, AFocusedLinkShowsAFrame)
{
    Run([&](CAboutDlg& dlg) {
        QWidget* box = dlg.GetWidget();
        // A widget has the keyboard focus only in the active window; without this the hasFocus
        // check below could fail although Tab worked.
        QApplication::setActiveWindow(box);
        QWidget* mail = dlg.m_linkMail.GetWidget();
        QImage before = mail->grab().toImage();
        QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(mail->hasFocus());
        QImage focused = mail->grab().toImage();
        EXPECT_NE(before, focused);
        // A frame: the edge rows change, not only the text.
        auto row = [](const QImage& img, int y) {
            std::vector<QRgb> px;
            for (int x = 0; x < img.width(); ++x)
                px.push_back(img.pixel(x, y));
            return px;
        };
        // Comparing the whole images would also pass when only the text changes colour. The
        // topmost pixel row tells the frame apart from that.
        EXPECT_NE(row(before, 0), row(focused, 0));
    });
}

TEST_F(AboutBox, FlagsChangeOnlyWhatTheySay)
{
    Run([&](CAboutDlg& dlg) {
        CHyperLink& mail = dlg.m_linkMail;
        DWORD before = mail.GetLinkFlags();
        // The first argument names the flags to remove, the second those to add. Naming the same
        // flag in both leaves the flags as they were, and the call returns false.
        EXPECT_FALSE(mail.ChangeLinkFlags(CHyperLink::LINK_UNDERLINE, CHyperLink::LINK_UNDERLINE, TRUE));
        EXPECT_EQ(mail.GetLinkFlags(), before);
        // With FALSE as the last argument the flag is dropped but the widget is left alone, so the
        // font stays underlined until a later call applies the flags.
        EXPECT_TRUE(mail.ChangeLinkFlags(CHyperLink::LINK_UNDERLINE, 0, FALSE));
        EXPECT_TRUE(mail.GetWidget()->font().underline());  // not applied
        EXPECT_TRUE(mail.ChangeLinkFlags(0, 0, TRUE));
        EXPECT_TRUE(mail.ChangeLinkFlags(0, CHyperLink::LINK_UNDERLINE, TRUE));
        EXPECT_TRUE(mail.GetWidget()->font().underline());
        EXPECT_TRUE(mail.ChangeLinkFlags(CHyperLink::LINK_UNDERLINE, 0, TRUE));
        EXPECT_FALSE(mail.GetWidget()->font().underline());
        // Without the hover flag the pointer leaves the colour alone.
        mail.ChangeLinkFlags(CHyperLink::LINK_HOVER_COLOUR, 0, TRUE);
        QTest::mouseMove(mail.GetWidget(), QPoint(1, 1));
        EXPECT_EQ(ColourOf(mail), CHyperLink::s_clrLink);
        // Fitted to its text: as wide as the text in the link's font.
        QFontMetrics fm(mail.GetWidget()->font());
        // The width is measured with the font as it is now, after the underline was taken off, so
        // the link must still fit its text after the flag changes.
        EXPECT_EQ(mail.GetWidget()->width(), fm.horizontalAdvance(mail.GetWidget()->property("wendlowText").toString()));
    });
}

namespace {
class UpdateCheck : public UpdateServer {
protected:
    testenv::MessageBoxCapture capture;

    // Copies of what the progress dialog showed, taken while the About box is still open. If the
    // check failed, only open is set and the rest keep these defaults.
    struct Outcome {
        std::string caption, status, cancel;
        bool downloadShown = false, open = false, animationHidden = false;
        int framesSeen = 0;
    };

    // The test server's site under base; a whole address stays as it is.
    static std::string Site(const std::string& base) { return base.rfind("http", 0) == 0 ? base : "http://" + s_host + base; }
    // Presses "Check for Update" with the version file the server gives for base.
    Outcome Check(const std::string& base)
    {
        // Set before the click, because the check builds its address from it: for "/v/7" it asks
        // the test server for /v/7/wendlow.ver. The last argument replaces the value of an earlier
        // call.
        setenv("WENDLOW_MAKER_URL", Site(base).c_str(), 1);
        Outcome o;
        CAboutDlg dlg;
        WhenModal([&] {
            auto* button = dlg.GetWidget()->findChild<QPushButton*>("1050");
            // The whole check runs inside this click, so its outcome can be read on the next lines
            // without waiting.
            QTest::mouseClick(button, Qt::LeftButton);
            CUpdateCheckDlg* p = dlg.m_pUpdateDlg;
            // A failed check leaves no open dialog, so nothing may be read through p until this
            // has been tested.
            o.open = p && CUpdateCheckDlg::IsOpen(p);
            if (o.open) {
                o.caption = p->GetWindowText();
                p->GetDlgItemText(IDC_UPDATE_STATUS, o.status);
                o.cancel = p->GetDlgItem(IDCANCEL)->GetWindowText();
                o.downloadShown = p->GetDlgItem(IDC_DOWNLOAD)->IsWindowVisible();
                o.animationHidden = !p->m_animate.IsWindowVisible();
            }
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        return o;
    }
};
}  // namespace

TEST_F(UpdateCheck, TellsWhetherANewerReleaseExists)
{
    Outcome newer = Check("/v/7");
    EXPECT_TRUE(newer.open);
    EXPECT_EQ(newer.caption, "Finished Checking");
    EXPECT_EQ(newer.status, "A new version of Wendlow exists.\nClick Download to download the new version.\n"
                            "Found release 7; this is release 5.");
    EXPECT_TRUE(newer.downloadShown);
    EXPECT_EQ(newer.cancel, "&Close");
    EXPECT_TRUE(newer.animationHidden);

    // An equal release and a lower one both mean there is nothing to download. Minus two is a
    // valid number here, unlike 0, which counts as a failed check.
    for (const char* same : {"/v/5", "/v/-2"}) {
        Outcome o = Check(same);
        EXPECT_EQ(o.status, "No new version of Wendlow exists.") << same;
        EXPECT_FALSE(o.downloadShown) << same;
        EXPECT_EQ(o.cancel, "&Close") << same;
    }
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(UpdateCheck, AFailedCheckSaysSoAndTheProgressDialogGoes)
{
    // The classic text, then a line with the reason and the address asked.
    const std::pair<const char*, const char*> cases[] = {
        {"/v/0", "the version file holds no release number"},
        {"/v/none", "the version file holds no release number"},
        {"/404text", "HTTP status 404 (Not Found)"},
        {"http://127.0.0.1:1", "Connection refused"},
    };
    for (const auto& [bad, reason] : cases) {
        // The capture lasts for the whole test; emptied here, a count of one means one box for
        // this case.
        capture.boxes.clear();
        Outcome o = Check(bad);
        EXPECT_FALSE(o.open) << bad;
        ASSERT_EQ(capture.boxes.size(), 1u) << bad;
        // For "/404text" the second line reads "Asked", the server's address with
        // /404text/wendlow.ver, then ": HTTP status 404 (Not Found)." The last case is a whole
        // address, which Site passes on unchanged.
        EXPECT_EQ(capture.boxes[0].text, "Couldn't check for new version. Check you are connected to the internet.\nAsked " +
                                             Site(bad) + "/wendlow.ver: " + reason + ".");
    }
}

TEST_F(UpdateCheck, TheClipPlaysWhileTheCheckWaits)
{
    setenv("WENDLOW_MAKER_URL", ("http://" + s_host + "/v/5").c_str(), 1);
    // On the heap because destroying the window deletes the object; a local one would be destroyed
    // twice.
    CUpdateCheckDlg* dlg = new CUpdateCheckDlg;
    ASSERT_TRUE(dlg->Create(IDD_UPDATE_CHECK));
    ASSERT_TRUE(dlg->m_animate.Open(IDR_CHECK_CLIP));
    // From frame 0 to the last, repeated without end: minus one stands for both in an animation
    // control.
    ASSERT_TRUE(dlg->m_animate.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1)));
    int first = platform::AnimationCurrentFrame(&dlg->m_animate);
    EXPECT_EQ(first, 0);
    // A blocking wait of a few frames' time: the clip moves on by itself.
    QDeadlineTimer t(400);
    while (!t.hasExpired())
        platform::PumpWhileWaiting();
    EXPECT_GT(platform::AnimationCurrentFrame(&dlg->m_animate), 2);
    dlg->m_animate.Stop();
    dlg->m_animate.Close();
    // Asked after Close but before the window is destroyed, while the pointer is still valid: with
    // no clip open the frame is -1.
    EXPECT_EQ(platform::AnimationCurrentFrame(&dlg->m_animate), -1);
    dlg->DestroyWindow();  // deletes itself
}

#include "res/register.h"

namespace {
// Three texts that differ in alignment, each in a field of 150 dialog units, much wider than its
// text, so that fitting has room to shrink them.
const char kFitScript[] = R"(
900 DIALOGEX 0, 0, 200, 60
STYLE WS_POPUP | WS_CAPTION
FONT 8, "MS Sans Serif"
BEGIN
    LTEXT "left link", 901, 10, 5, 150, 8
    RTEXT "right link", 902, 10, 20, 150, 8
    CTEXT "centred link", 903, 10, 35, 150, 8
END
)";
// The size leaves out the terminating zero, which is not part of the script.
const platform::ResourceFile kFitFiles[] = {
    {"RC", 0, reinterpret_cast<const unsigned char*>(kFitScript), sizeof kFitScript - 1, "rc/fit.rc"}};

class FitDialog : public CDialog {
public:
    FitDialog() : CDialog(900) {}
    CHyperLink m_left, m_right, m_centre;
    QRect before[3];

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // The fields are measured before the links are bound to them, because a bound link fits
        // itself to its text and the original edges are lost. Id 901 goes to index 0, 903 to index
        // 2.
        for (int id : {901, 902, 903})
            before[id - 901] = GetDlgItem(id)->GetWidget()->geometry();
        DDX_Control(pDX, 901, m_left);
        DDX_Control(pDX, 902, m_right);
        DDX_Control(pDX, 903, m_centre);
    }
};
}  // namespace

TEST(HyperLink, FitsToItsTextByItsAlignment)
{
    platform::RegisterResources(kFitFiles, 1);
    FitDialog dlg;
    WhenModal([&] {
        auto width = [](CHyperLink& l) {
            return QFontMetrics(l.GetWidget()->font()).horizontalAdvance(l.GetWidget()->property("wendlowText").toString());
        };
        QRect l = dlg.m_left.GetWidget()->geometry(), r = dlg.m_right.GetWidget()->geometry(),
              c = dlg.m_centre.GetWidget()->geometry();
        EXPECT_EQ(l.left(), dlg.before[0].left());
        EXPECT_EQ(l.width(), width(dlg.m_left));
        EXPECT_EQ(r.right(), dlg.before[1].right());
        EXPECT_EQ(r.width(), width(dlg.m_right));
        // A centred link must have equal margins on both sides. An odd remainder cannot be halved:
        // 91 pixels split into 45 and 46, hence the tolerance of one.
        EXPECT_LE(std::abs((c.left() - dlg.before[2].left()) - (dlg.before[2].right() - c.right())), 1);
        EXPECT_LE(std::abs(c.width() - width(dlg.m_centre)), 1);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    // Registers the program's own resources again, since tests that run later in this process need
    // them in place of the small script.
    RegisterWendlowResources();
}
