// A control's text as the framework gives it and takes it.
#include "platform/gui/widget_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>

namespace platform::gui {

// Works in three steps: "&&&File:" loses the last "&" of its run and becomes "&&File:", the
// remaining pair folds to "&File:", and one closing colon is cut, which leaves "&File". A simple
// "&Name:" gives "Name".
QString StripMnemonic(QString t)
{
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    t.replace(QLatin1String("&&"), QLatin1String("&"));
    if (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return t;
}

// Counts the UTF-16 units of the decoded UTF-8: "é" is two bytes and counts as 1, while a
// character beyond U+FFFF is four bytes and counts as 2.
int CharacterCount(const std::string& text) { return static_cast<int>(QString::fromStdString(text).size()); }

std::string WidgetText(const QWidget* w)
{
    if (!w)
        return {};
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
        // The raw text: toPlainText() would turn no-break spaces into plain ones.
        QString t = p->document()->toRawText();
        // Raw text separates blocks with U+2029 and marks breaks inside a block with U+2028; both
        // become CR LF, so the lines "a" and "b" come out as four characters.
        t.replace(QChar(QChar::ParagraphSeparator), QLatin1String("\r\n"));
        t.replace(QChar(QChar::LineSeparator), QLatin1String("\r\n"));
        return t.toStdString();
    }
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->isEditable() ? c->lineEdit()->text().toStdString() : c->currentText().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().toStdString();
    // The text stored by SetWidgetText() takes precedence; the label's own text is used only while
    // that property is not set.
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->property("wendlowText").isValid() ? l->property("wendlowText").toString().toStdString() : l->text().toStdString();
    return w->windowTitle().toStdString();
}

void SetWidgetText(QWidget* w, const std::string& text)
{
    if (!w)
        return;
    QString t = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(t);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        p->setPlainText(t);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A combo box that is not editable keeps its selection, and the text is dropped.
        if (c->isEditable())
            c->lineEdit()->setText(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(t);
        b->setAccessibleName(StripMnemonic(t));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setProperty("wendlowText", t);
        l->setText(t);
        l->setAccessibleName(StripMnemonic(t));
        // The named control is looked up among the direct children of the label's parent, and has
        // to exist by now: one made later gets its name only when the label's text is set again.
        QString named = l->property(kLabelFor).toString();
        if (QWidget* c = named.isEmpty() || !l->parentWidget()
                             ? nullptr
                             : l->parentWidget()->findChild<QWidget*>(named, Qt::FindDirectChildrenOnly))
            c->setAccessibleName(StripMnemonic(t));
        l->update();
    } else {
        w->setWindowTitle(t);
        w->setAccessibleName(t);
    }
}

}  // namespace platform::gui
