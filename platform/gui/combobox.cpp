// The combo box control kind: a QComboBox whose own helpers (its completer, its
// insert-on-Enter, its matching of typed text against the list) are switched off, so
// that what the system's code does is all that happens.
#include "platform/combobox.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <limits>

#include "platform/controls.h"
#include "platform/gui/control_kinds.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/event_bridge.h"

namespace platform::gui {
namespace {

class ComboWidget : public QComboBox {
public:
    ComboWidget(HWND self, QWidget* parent) : QComboBox(parent), m_self(self) {}
    HWND m_self;
    bool m_dropped = false;

    void showPopup() override
    {
        m_dropped = true;
        NotifyParent(m_self, CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        m_dropped = false;
    }
};

ComboWidget* ComboOf(QObject* o)
{
    for (; o; o = o->parent())
        if (auto* c = dynamic_cast<ComboWidget*>(o))
            return c;
    return nullptr;
}

// Focus moves between widgets; the box's field, the box and its list all count as
// the box, so opening the list is not leaving it.
void WatchFocus()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
        ComboWidget* from = ComboOf(old);
        ComboWidget* to = ComboOf(now);
        if (from == to)
            return;
        if (from)
            NotifyParent(from->m_self, CBN_KILLFOCUS);
        if (to)
            NotifyParent(to->m_self, CBN_SETFOCUS);
    });
}

QWidget* MakeComboBox(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    WatchFocus();
    auto* c = new ComboWidget(self, parent);
    DWORD type = item.style & 0x3;
    c->setEditable(type != CBS_DROPDOWNLIST);
    c->setInsertPolicy(QComboBox::NoInsert);
    // Otherwise Enter looks the typed text up and puts the entry's spelling in its place.
    c->setDuplicatesEnabled(true);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(1);
    if (QLineEdit* e = c->lineEdit()) {
        c->setCompleter(nullptr);
        e->setMaxLength(std::numeric_limits<int>::max());
        MapWidget(e, self);
        // textEdited comes for the user's changes only, before the next paint.
        QObject::connect(e, &QLineEdit::textEdited, c, [self] {
            NotifyParent(self, CBN_EDITUPDATE);
            NotifyParent(self, CBN_EDITCHANGE);
        });
    }
    QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [self] { NotifyParent(self, CBN_SELCHANGE); });
    // The template's height is the field's with its list opened: the list shows as many
    // entries as fit below the field.
    c->setFont(parent->font());
    int cyChar = BaseUnitsOf(parent->font()).cyChar;
    // The field is as high as the classic one (13 units), so the dialog's rows keep
    // their gaps; the template's height, which includes the list, cannot stretch it.
    int field = std::min(c->sizeHint().height(), (13 * cyChar + 4) / 8);
    c->setMaximumHeight(field);
    int total = (item.cy * cyChar + 4) / 8;
    int row = c->fontMetrics().height() + 2;
    c->setMaxVisibleItems(std::max(1, (total - field) / row));
    return c;
}

QComboBox* Box(const CWnd* w) { return qobject_cast<QComboBox*>(w->GetWidget()); }

}  // namespace

void RegisterComboBoxKind() { RegisterControlKind("combobox", MakeComboBox); }

}  // namespace platform::gui

using platform::gui::Box;

namespace {

// Case is ignored as Unicode folds it, character by character, so positions match.
bool StartsWithFolded(const QString& entry, const QString& prefix) { return entry.startsWith(prefix, Qt::CaseInsensitive); }
bool EqualsFolded(const QString& entry, const QString& text)
{
    return entry.size() == text.size() && entry.compare(text, Qt::CaseInsensitive) == 0;
}

template <typename Match>
int Search(QComboBox* c, int nStartAfter, const QString& text, Match match)
{
    if (!c)
        return CB_ERR;
    int n = c->count();
    int first = nStartAfter < 0 || nStartAfter >= n ? 0 : nStartAfter + 1;
    for (int k = 0; k < n; ++k) {
        int i = (first + k) % n;
        if (match(c->itemText(i), text))
            return i;
    }
    return CB_ERR;
}

}  // namespace

int CComboBox::AddString(const std::string& text)
{
    QComboBox* c = Box(this);
    if (!c)
        return CB_ERR;
    // Adding must not pick an entry (the toolkit picks the first one added to an
    // empty list); the field keeps its text and selection.
    int current = c->currentIndex();
    QLineEdit* e = c->lineEdit();
    QString field = e ? e->text() : QString();
    int caret = e ? e->cursorPosition() : 0;
    int selStart = e ? e->selectionStart() : -1;
    int selLength = e ? static_cast<int>(e->selectedText().size()) : 0;
    QSignalBlocker block(c);
    c->addItem(QString::fromStdString(text));
    if (current < 0 && c->currentIndex() >= 0) {
        c->setCurrentIndex(-1);
        if (e) {
            e->setText(field);
            if (selStart >= 0)
                e->setSelection(selStart, selLength);
            else
                e->setCursorPosition(caret);
        }
    }
    return c->count() - 1;
}

int CComboBox::GetCount() const
{
    QComboBox* c = Box(this);
    return c ? c->count() : CB_ERR;
}

int CComboBox::GetLBTextLen(int nIndex) const
{
    QComboBox* c = Box(this);
    if (!c || nIndex < 0 || nIndex >= c->count())
        return CB_ERR;
    return static_cast<int>(c->itemText(nIndex).size());
}

int CComboBox::GetLBText(int nIndex, std::string& text) const
{
    text.clear();
    QComboBox* c = Box(this);
    if (!c || nIndex < 0 || nIndex >= c->count())
        return CB_ERR;
    QString t = c->itemText(nIndex);
    text = t.toStdString();
    return static_cast<int>(t.size());
}

int CComboBox::FindStringExact(int nStartAfter, const std::string& text) const
{
    return Search(Box(this), nStartAfter, QString::fromStdString(text), EqualsFolded);
}

int CComboBox::FindString(int nStartAfter, const std::string& text) const
{
    return Search(Box(this), nStartAfter, QString::fromStdString(text), StartsWithFolded);
}

int CComboBox::SelectString(int nStartAfter, const std::string& text)
{
    QComboBox* c = Box(this);
    int i = FindString(nStartAfter, text);
    if (i == CB_ERR)
        return CB_ERR;
    c->setCurrentIndex(i);
    // Even when the entry was selected already, the field gets its whole text.
    if (QLineEdit* e = c->lineEdit())
        e->setText(c->itemText(i));
    return i;
}

int CComboBox::GetCurSel() const
{
    QComboBox* c = Box(this);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int nSelect)
{
    QComboBox* c = Box(this);
    if (!c)
        return CB_ERR;
    if (nSelect < 0 || nSelect >= c->count()) {
        c->setCurrentIndex(-1);
        if (QLineEdit* e = c->lineEdit())
            e->clear();
        return CB_ERR;
    }
    c->setCurrentIndex(nSelect);
    return nSelect;
}

DWORD CComboBox::GetEditSel() const
{
    QComboBox* c = Box(this);
    QLineEdit* e = c ? c->lineEdit() : nullptr;
    if (!e)
        return static_cast<DWORD>(CB_ERR);
    int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
    int end = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
    // Two words hold the positions; one that does not fit cannot be told.
    if (start >= 0xFFFF || end >= 0xFFFF)
        return static_cast<DWORD>(CB_ERR);
    return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
}

BOOL CComboBox::SetEditSel(int nStartChar, int nEndChar)
{
    QComboBox* c = Box(this);
    QLineEdit* e = c ? c->lineEdit() : nullptr;
    if (!e)
        return CB_ERR;
    int len = static_cast<int>(e->text().size());
    if (nStartChar < 0) {
        e->deselect();
        return TRUE;
    }
    int start = std::min(nStartChar, len);
    int end = nEndChar < 0 || nEndChar > len ? len : nEndChar;
    // The caret goes to the end position, as a selection made by Shift and the arrows.
    e->setSelection(start, end - start);
    if (start == end)
        e->setCursorPosition(start);
    return TRUE;
}

BOOL CComboBox::GetDroppedState() const
{
    auto* c = dynamic_cast<platform::gui::ComboWidget*>(GetWidget());
    return c && c->m_dropped;
}

void CComboBox::ShowDropDown(BOOL bShowIt)
{
    if (QComboBox* c = Box(this)) {
        if (bShowIt)
            c->showPopup();
        else
            c->hidePopup();
    }
}
