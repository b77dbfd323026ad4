// Typing into widgets as a user would: key scripts such as "sm{BS}i{LEFT}x".
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <string>

namespace keys {

// Sends each key of the script to the widget that has the focus. Characters are typed
// as they are; {BS}, {DEL}, {LEFT}, {RIGHT}, {HOME}, {END}, {SHIFT}, {TAB}, {ENTER}
// are those keys.
inline void Type(const std::string& script, QWidget* target = nullptr)
{
    QString s = QString::fromStdString(script);
    for (int i = 0; i < s.size(); ++i) {
        QWidget* w = target ? target : QApplication::focusWidget();
        if (!w)
            return;
        if (s[i] == QLatin1Char('{')) {
            int close = s.indexOf(QLatin1Char('}'), i);
            QString name = s.mid(i + 1, close - i - 1);
            i = close;
            Qt::Key k = name == "BS" ? Qt::Key_Backspace : name == "DEL" ? Qt::Key_Delete
                        : name == "LEFT" ? Qt::Key_Left : name == "RIGHT" ? Qt::Key_Right
                        : name == "HOME" ? Qt::Key_Home : name == "END" ? Qt::Key_End
                        : name == "SHIFT" ? Qt::Key_Shift : name == "TAB" ? Qt::Key_Tab
                        : name == "ENTER" ? Qt::Key_Return : Qt::Key_unknown;
            QTest::keyClick(w, k);
            continue;
        }
        QChar c = s[i];
        Qt::Key k = c.isLetterOrNumber() && c.toUpper().unicode() < 0x100 ? static_cast<Qt::Key>(c.toUpper().unicode())
                    : c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, w, k, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, k, QString(c), Qt::NoModifier);
    }
}

// The field as text with its selection in brackets, or the caret as "|":
// "Sm[ith]", "Jo|ons".
inline std::string Show(const QLineEdit* e)
{
    QString t = e->text();
    if (e->hasSelectedText()) {
        int a = e->selectionStart(), b = a + static_cast<int>(e->selectedText().size());
        return (t.left(a) + "[" + t.mid(a, b - a) + "]" + t.mid(b)).toStdString();
    }
    int c = e->cursorPosition();
    return (t.left(c) + "|" + t.mid(c)).toStdString();
}

}  // namespace keys
