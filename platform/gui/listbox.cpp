#include "platform/listbox.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "platform/controls.h"
#include "platform/gui/control_kinds.h"

namespace platform::gui {
namespace {

QWidget* MakeListBox(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    auto* l = new QListWidget(parent);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setFrameShape((item.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    l->setUniformItemSizes(true);
    QObject::connect(l, &QListWidget::currentRowChanged, [self](int) { NotifyParent(self, LBN_SELCHANGE); });
    return l;
}

}  // namespace

void RegisterListBoxKind() { RegisterControlKind("listbox", MakeListBox); }

}  // namespace platform::gui

namespace {
QListWidget* List(const CWnd* w) { return qobject_cast<QListWidget*>(w->GetWidget()); }
}  // namespace

int CListBox::AddString(const std::string& text)
{
    QListWidget* l = List(this);
    if (!l)
        return LB_ERR;
    l->addItem(QString::fromStdString(text));
    return l->count() - 1;
}

int CListBox::DeleteString(UINT nIndex)
{
    QListWidget* l = List(this);
    if (!l || static_cast<int>(nIndex) >= l->count())
        return LB_ERR;
    delete l->takeItem(static_cast<int>(nIndex));
    return l->count();
}

void CListBox::ResetContent()
{
    if (QListWidget* l = List(this))
        l->clear();
}

int CListBox::GetCount() const
{
    QListWidget* l = List(this);
    return l ? l->count() : LB_ERR;
}

int CListBox::GetCurSel() const
{
    QListWidget* l = List(this);
    return l && l->currentRow() >= 0 && l->currentItem() && l->currentItem()->isSelected() ? l->currentRow() : LB_ERR;
}

int CListBox::SetCurSel(int nSelect)
{
    QListWidget* l = List(this);
    if (!l || nSelect >= l->count())
        return LB_ERR;
    QSignalBlocker quiet(l);
    l->setCurrentRow(nSelect);
    return nSelect < 0 ? LB_ERR : nSelect;
}

int CListBox::GetText(int nIndex, std::string& text) const
{
    QListWidget* l = List(this);
    text.clear();
    if (!l || nIndex < 0 || nIndex >= l->count())
        return LB_ERR;
    text = l->item(nIndex)->text().toStdString();
    return static_cast<int>(QString::fromStdString(text).size());
}
