// The composer's window: its template, icon and tab order, and its caption.
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "tests/compose/composer.h"

using namespace composer;

namespace {
class Composer : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
    CWinApp m_app;
};
}  // namespace

TEST_F(Composer, OpensAsTheTemplateSaysWithItsIconAndTheFocusInTo)
{
    RunComposer([](CNewMailDlg& dlg) {
        QWidget* w = dlg.GetWidget();
        EXPECT_EQ(w->windowTitle().toStdString(), "New EMail");
        EXPECT_FALSE(w->windowIcon().isNull());
        EXPECT_EQ(QApplication::focusWidget(), Combo(dlg, IDC_TO));
        EXPECT_TRUE(Button(dlg, IDOK)->isDefault());
        EXPECT_EQ(Button(dlg, IDOK)->text().toStdString(), "&Send");
        EXPECT_EQ(Button(dlg, IDCANCEL)->text().toStdString(), "&Close");
        // Each control is named by its label, and only that one; the body by its hidden one.
        EXPECT_EQ(Combo(dlg, IDC_ADDRESS)->accessibleName().toStdString(), "Address");
        EXPECT_EQ(Body(dlg)->accessibleName().toStdString(), "Message");
        EXPECT_EQ(Button(dlg, IDOK)->accessibleName().toStdString(), "Send");
        // The members are attached to their controls.
        EXPECT_EQ(dlg.m_comboTo.GetWidget(), Combo(dlg, IDC_TO));
        EXPECT_EQ(dlg.m_editBody.GetWidget(), Body(dlg));
        EXPECT_EQ(dlg.m_btnClose.GetWidget(), Button(dlg, IDCANCEL));
        // Tab order: the three boxes, the body, "Send", "Close", the buttons that show
        // Cc and Bcc and attach a file, and round again.
        std::vector<QWidget*> order;
        for (int i = 0; i < 8; ++i) {
            keys::Type("{TAB}");
            order.push_back(QApplication::focusWidget());
        }
        EXPECT_EQ(order, (std::vector<QWidget*>{Combo(dlg, IDC_ADDRESS), Combo(dlg, IDC_SUBJECT), Body(dlg),
                                                Button(dlg, IDOK), Button(dlg, IDCANCEL), Button(dlg, IDC_SHOW_COPIES),
                                                Button(dlg, IDC_ATTACH), Combo(dlg, IDC_TO)}));
        // The boxes sit in their rows without overlapping, as the template places them.
        QRect to = Combo(dlg, IDC_TO)->geometry(), address = Combo(dlg, IDC_ADDRESS)->geometry();
        QRect subject = Combo(dlg, IDC_SUBJECT)->geometry(), body = Body(dlg)->geometry();
        EXPECT_LE(to.bottom(), address.top());
        EXPECT_LE(address.bottom(), subject.top());
        EXPECT_LE(subject.bottom(), body.top());
    });
}

TEST_F(Composer, TheCaptionFollowsTheSubjectAndKeepsTheLastOne)
{
    platform::profile::WriteInt("History\\Sub", "Max", 1);
    platform::profile::WriteString("History\\Sub", "0", "Quarterly figures");
    RunComposer([](CNewMailDlg& dlg) {
        QWidget* w = dlg.GetWidget();
        QComboBox* subject = Combo(dlg, IDC_SUBJECT);
        TypeInto(subject, "H");
        EXPECT_EQ(w->windowTitle().toStdString(), "H");
        keys::Type("i");
        EXPECT_EQ(w->windowTitle().toStdString(), "Hi");
        keys::Type("{BS}");
        EXPECT_EQ(w->windowTitle().toStdString(), "H");
        keys::Type("{BS}");
        EXPECT_EQ(w->windowTitle().toStdString(), "H");  // cleared: the last one stays
        // Completion shows in the caption as in the field.
        keys::Type("q");
        EXPECT_EQ(w->windowTitle().toStdString(), "Quarterly figures");
        // Other changes of the field do not touch the caption.
        dlg.m_comboSubject.SetWindowText("Set by the program");
        EXPECT_EQ(w->windowTitle().toStdString(), "Quarterly figures");
    });
}
