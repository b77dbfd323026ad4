// The basic controls of a dialog template (static text, icon, edit, button) and
// their classes; other kinds plug in through RegisterControlKind.
#include "platform/controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "platform/gui/control_kinds.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/records.h"

namespace platform::gui {
namespace {

// Static text that asks its parent for its colours before it paints, as the
// classic control-colour request does.
class StaticWidget : public QLabel {
public:
    StaticWidget(HWND self, DWORD style, QWidget* parent) : QLabel(parent), m_self(self), m_style(style) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        CDC dc;
        QColor base = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        dc.m_text = RGB(static_cast<BYTE>(base.red()), static_cast<BYTE>(base.green()), static_cast<BYTE>(base.blue()));
        if (WindowRecord* r = RecordOf(m_self); r && r->parent)
            ::SendMessage(r->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(m_self));
        QPainter p(this);
        p.setFont(font());
        p.setPen(QColor(GetRValue(dc.m_text), GetGValue(dc.m_text), GetBValue(dc.m_text)));
        int flags = Qt::TextWordWrap | ((m_style & SS_NOPREFIX) ? 0 : Qt::TextShowMnemonic);
        DWORD type = m_style & SS_TYPEMASK;
        flags |= type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
        flags |= (m_style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        p.drawText(rect(), flags, text());
        // A static that takes the focus (a link) shows that it has it.
        if (hasFocus()) {
            QStyleOptionFocusRect frame;
            frame.initFrom(this);
            frame.rect = rect();
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &p, this);
        }
        setProperty("wendlowTextColor", static_cast<uint>(dc.m_text));
    }

private:
    HWND m_self;
    DWORD m_style;
};

QWidget* MakeStatic(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    auto* l = new StaticWidget(self, item.style, parent);
    l->setProperty("wendlowText", QString::fromStdString(item.text));
    l->setText(QString::fromStdString(item.text));
    l->setAccessibleName(QString::fromStdString(item.text));
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QWidget* MakeIcon(const DialogItemTemplate& item, QWidget* parent, HWND)
{
    auto* l = new QLabel(parent);
    bool ok = false;
    // The item's text is the icon's resource number in decimal. Any other text leaves the label
    // empty.
    int id = QString::fromStdString(item.text).toInt(&ok);
    if (ok) {
        QIcon icon = IconOf(LoadIcon(static_cast<UINT>(id)));
        // At the screen's own scale, so that a 2x screen gets the 64 px drawing.
        l->setPixmap(icon.pixmap(QSize(32, 32), l->devicePixelRatioF()));
    }
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

// A multi-line edit takes Enter as a line break only when it wants Return; otherwise
// Enter goes on to the dialog (its default button) and Ctrl+Enter breaks the line.
class MultiLineEdit : public QPlainTextEdit {
public:
    MultiLineEdit(DWORD style, QWidget* parent) : QPlainTextEdit(parent), m_style(style) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && !(m_style & ES_WANTRETURN)) {
            if (!(e->modifiers() & Qt::ControlModifier)) {
                // An ignored key event goes on to the parent widget, which is how Enter reaches
                // the dialog.
                e->ignore();
                return;
            }
        }
        // Reached by Enter in an edit that wants Return, with any modifier, and by Ctrl+Enter in
        // one that does not.
        if (enter) {
            // Shift+Enter would make a soft break; a break is a break here.
            insertPlainText(QStringLiteral("\n"));
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    DWORD m_style;
};

QWidget* MakeEdit(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    if (item.style & ES_MULTILINE) {
        auto* e = new MultiLineEdit(item.style, parent);
        // Tab leaves the field instead of putting a tab character in it.
        e->setTabChangesFocus(true);
        e->setLineWrapMode((item.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        e->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        e->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        e->setReadOnly(item.style & ES_READONLY);
        // This signal comes for changes made by the program as well as by typing, so a parent that
        // sets the text while handling EN_CHANGE is called again. The handle is captured, not the
        // record, and NotifyParent looks the record up each time.
        QObject::connect(e, &QPlainTextEdit::textChanged, [self] { NotifyParent(self, EN_CHANGE); });
        return e;
    }
    auto* e = new QLineEdit(parent);
    e->setFrame(item.style & WS_BORDER);
    if (item.style & ES_PASSWORD)
        e->setEchoMode(QLineEdit::Password);
    e->setReadOnly(item.style & ES_READONLY);
    QObject::connect(e, &QLineEdit::textChanged, [self] { NotifyParent(self, EN_CHANGE); });
    return e;
}

QWidget* MakeButton(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    // The two check box types get a check box; each other type becomes a push button.
    DWORD type = item.style & BS_TYPEMASK;
    QAbstractButton* b;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        auto* c = new QCheckBox(QString::fromStdString(item.text), parent);
        if (type == BS_CHECKBOX) {
            // A plain check box does not toggle itself; its owner sets the mark.
            c->setCheckable(true);
            // Qt has toggled the box by the time it emits clicked, so the handler puts the mark
            // back: a click on an empty box arrives with true and sets false. It must be connected
            // before the notification below, since slots run in the order of connection; the owner
            // then finds the old mark and can set a new one without its being undone.
            QObject::connect(c, &QCheckBox::clicked, c, [c](bool checked) { c->setChecked(!checked); });
        }
        b = c;
    } else {
        auto* p = new QPushButton(QString::fromStdString(item.text), parent);
        p->setDefault(type == BS_DEFPUSHBUTTON);
        // In a dialog, the push button that has the focus then answers Enter in place of the
        // default one.
        p->setAutoDefault(true);
        b = p;
    }
    QObject::connect(b, &QAbstractButton::clicked, [self] { NotifyParent(self, BN_CLICKED); });
    return b;
}

}  // namespace

// Sends the parent WM_COMMAND with the control's id in the low word and the code in the high word:
// id 5 with code 2 gives 0x00020005. The parent has handled it by the time this returns. A control
// without a record or a parent sends nothing.
void NotifyParent(HWND control, UINT code)
{
    WindowRecord* r = RecordOf(control);
    if (!r || !r->parent)
        return;
    ::SendMessage(r->parent, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(r->id), static_cast<WORD>(code))),
                  reinterpret_cast<LPARAM>(control));
}

// Has to run before the first dialog is built, because MakeControl gives null for a kind that is
// not registered. The names must equal the template items' kinds exactly.
void RegisterBasicControlKinds()
{
    RegisterControlKind("static", MakeStatic);
    RegisterControlKind("icon", MakeIcon);
    RegisterControlKind("edit", MakeEdit);
    RegisterControlKind("button", MakeButton);
}

}  // namespace platform::gui

using namespace platform::gui;

HICON CStatic::SetIcon(HICON hIcon)
{
    if (auto* l = qobject_cast<QLabel*>(GetWidget()))
        l->setPixmap(IconOf(hIcon).pixmap(32, 32));
    // The result is null whatever icon was shown before, so callers cannot use it to restore one.
    return nullptr;
}

int CButton::GetCheck() const { return static_cast<int>(WndCheck(m_hWnd)); }

void CButton::SetCheck(int nCheck) { WndSetCheck(m_hWnd, static_cast<UINT>(nCheck)); }

void CEdit::SetSel(int nStart, int nEnd, BOOL)
{
    QWidget* w = GetWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        int len = static_cast<int>(e->text().size());
        // A negative start removes the selection of a single-line field and leaves its text alone.
        if (nStart < 0) {
            e->deselect();
            return;
        }
        // A negative end means the end of the text: 2 and -1 in a text of 10 select the last 8
        // characters.
        if (nEnd < 0 || nEnd > len)
            nEnd = len;
        e->setSelection(nStart, nEnd - nStart);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        QTextCursor c = p->textCursor();
        int len = static_cast<int>(p->toPlainText().size());
        if (nEnd < 0 || nEnd > len)
            nEnd = len;
        // The first call sets the anchor and the second moves the caret away from it, so the caret
        // ends up at nEnd. The cursor is a copy and takes effect only when it is set back on the
        // widget.
        c.setPosition(std::min(nStart, len));
        c.setPosition(nEnd, QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

void CEdit::GetSel(int& nStart, int& nEnd) const
{
    // Both stay 0 when the widget is missing or is no edit.
    nStart = nEnd = 0;
    QWidget* w = GetWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->hasSelectedText()) {
            nStart = e->selectionStart();
            nEnd = e->selectionEnd();
        } else {
            // Without a selection both ends are the caret's position; Qt's selectionStart would
            // give -1 here.
            nStart = nEnd = e->cursorPosition();
        }
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        // No such case is needed here: a text cursor without a selection reports its position for
        // both ends.
        nStart = p->textCursor().selectionStart();
        nEnd = p->textCursor().selectionEnd();
    }
}

// Both kinds of edit replace the selected text, or insert at the caret when nothing is selected.
void CEdit::ReplaceSel(const std::string& text)
{
    QWidget* w = GetWidget();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->insert(QString::fromStdString(text));
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->insertPlainText(QString::fromStdString(text));
}

BOOL CEdit::SetCueBanner(const std::string& text)
{
    // Single-line fields alone take the hint; a multi-line edit gives FALSE and stays as it is.
    auto* e = qobject_cast<QLineEdit*>(GetWidget());
    if (e)
        e->setPlaceholderText(QString::fromStdString(text));
    return e != nullptr;
}
