// Running the composer in a test: its modal run, its fields, its message boxes.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compose/new_mail_dlg.h"
#include "platform/winapp.h"
#include "res/rc/compose.h"
#include "tests/compose/keys.h"
#include "tests/support/test_env.h"

namespace composer {

// The profile as a user would write it by hand.
inline void WriteProfile(const std::string& ini)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", ini);
}
inline std::string ProfileText() { return testenv::ReadFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf"); }

inline QComboBox* Combo(CNewMailDlg& d, int id) { return d.GetWidget()->findChild<QComboBox*>(QString::number(id)); }
inline QPlainTextEdit* Body(CNewMailDlg& d) { return d.GetWidget()->findChild<QPlainTextEdit*>(QString::number(IDC_BODY)); }
inline QPushButton* Button(CNewMailDlg& d, int id) { return d.GetWidget()->findChild<QPushButton*>(QString::number(id)); }

// Types into a field as the user would: focus there first (by click), then the keys.
inline void TypeInto(QWidget* w, const std::string& script)
{
    w->setFocus(Qt::MouseFocusReason);
    keys::Type(script);
}

// Every field as the user sees it, to compare before and after a send.
inline std::vector<std::string> Fields(CNewMailDlg& d)
{
    return {Combo(d, IDC_TO)->currentText().toStdString(), Combo(d, IDC_ADDRESS)->currentText().toStdString(),
            Combo(d, IDC_SUBJECT)->currentText().toStdString(), Body(d)->toPlainText().toStdString(),
            d.GetWidget()->windowTitle().toStdString()};
}

// Answers message boxes with OK as they come, keeping their texts and whether the
// wait cursor was off while each was shown.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts.push_back(box->text().toStdString());
            QCursor* c = QApplication::overrideCursor();
            cursorsOverBox.push_back(c ? c->shape() : Qt::ArrowCursor);
            icons.push_back(box->icon());
            if (onBox)
                onBox(box);
            box->accept();
        });
        m_timer.start();
    }
    std::vector<std::string> texts;
    std::vector<Qt::CursorShape> cursorsOverBox;
    std::vector<QMessageBox::Icon> icons;
    std::function<void(QMessageBox*)> onBox;

private:
    // The offscreen platform says so whenever a box sizes itself.
    testenv::ExpectQtMessage m_sizeHints{"This plugin does not support propagateSizeHints()"};
    QTimer m_timer;
};

// Runs the composer modally; body runs once it is shown and active. Returns DoModal's
// result. A body that leaves the dialog open ends it with Close.
inline INT_PTR RunComposer(const std::function<void(CNewMailDlg&)>& body)
{
    CNewMailDlg dlg;
    QTimer::singleShot(0, qApp, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.GetWidget()));
        body(dlg);
        if (dlg.GetWidget() && dlg.GetWidget()->isVisible())
            QTest::mouseClick(Button(dlg, IDCANCEL), Qt::LeftButton);
    });
    return dlg.DoModal();
}

}  // namespace composer
