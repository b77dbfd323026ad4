// The report list over QTreeWidget: a flat tree, whole rows selected.
#include "platform/listctrl.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/gui/control_kinds.h"

namespace platform::gui {
namespace {

constexpr int kDataRole = Qt::UserRole + 1;

QWidget* MakeListView(const DialogItemTemplate& item, QWidget* parent, HWND)
{
    auto* t = new QTreeWidget(parent);
    t->setRootIsDecorated(false);
    t->setUniformRowHeights(true);
    t->setItemsExpandable(false);
    t->setAllColumnsShowFocus(true);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode((item.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    t->setColumnCount(0);
    t->header()->setStretchLastSection(true);
    t->header()->setSectionsMovable(false);
    return t;
}

}  // namespace

void RegisterListViewKind() { RegisterControlKind("SysListView32", MakeListView); }

}  // namespace platform::gui

namespace {
QTreeWidget* Tree(const CWnd* w) { return qobject_cast<QTreeWidget*>(w->GetWidget()); }
}  // namespace

int CListCtrl::InsertColumn(int nCol, const std::string& heading, int nFormat, int nWidth)
{
    QTreeWidget* t = Tree(this);
    if (!t || nCol < 0)
        return -1;
    int n = t->columnCount();
    nCol = std::min(nCol, n);
    QStringList headings;
    for (int i = 0; i < n; ++i)
        headings << t->headerItem()->text(i);
    headings.insert(nCol, QString::fromStdString(heading));
    t->setColumnCount(n + 1);
    t->setHeaderLabels(headings);
    t->headerItem()->setTextAlignment(nCol, nFormat == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
    if (nWidth >= 0)
        t->setColumnWidth(nCol, nWidth);
    else
        t->resizeColumnToContents(nCol);
    return nCol;
}

int CListCtrl::InsertItem(int nItem, const std::string& text)
{
    QTreeWidget* t = Tree(this);
    if (!t)
        return -1;
    int n = t->topLevelItemCount();
    if (nItem < 0 || nItem > n)
        nItem = n;
    auto* row = new QTreeWidgetItem;
    row->setText(0, QString::fromStdString(text));
    t->insertTopLevelItem(nItem, row);
    return nItem;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const std::string& text)
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* row = t ? t->topLevelItem(nItem) : nullptr;
    if (!row || nSubItem < 0 || nSubItem >= t->columnCount())
        return FALSE;
    row->setText(nSubItem, QString::fromStdString(text));
    // The whole text where a column is too narrow for it.
    row->setToolTip(nSubItem, QString::fromStdString(text));
    return TRUE;
}

std::string CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* row = t ? t->topLevelItem(nItem) : nullptr;
    return row ? row->text(nSubItem).toStdString() : std::string();
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data)
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* row = t ? t->topLevelItem(nItem) : nullptr;
    if (!row)
        return FALSE;
    row->setData(0, platform::gui::kDataRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* row = t ? t->topLevelItem(nItem) : nullptr;
    return row ? static_cast<DWORD_PTR>(row->data(0, platform::gui::kDataRole).toULongLong()) : 0;
}

int CListCtrl::GetItemCount() const
{
    QTreeWidget* t = Tree(this);
    return t ? t->topLevelItemCount() : 0;
}

BOOL CListCtrl::DeleteItem(int nItem)
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* row = t ? t->takeTopLevelItem(nItem) : nullptr;
    delete row;
    return row != nullptr;
}

BOOL CListCtrl::DeleteAllItems()
{
    QTreeWidget* t = Tree(this);
    if (!t)
        return FALSE;
    t->clear();
    return TRUE;
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    QTreeWidget* t = Tree(this);
    if (!t)
        return -1;
    for (int i = nItem + 1; i < t->topLevelItemCount(); ++i)
        if (!(nFlags & LVNI_SELECTED) || t->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nStateMask)
{
    QTreeWidget* t = Tree(this);
    QTreeWidgetItem* row = t ? t->topLevelItem(nItem) : nullptr;
    if (!row)
        return FALSE;
    if (nStateMask & LVIS_SELECTED)
        row->setSelected(nState & LVIS_SELECTED);
    if ((nStateMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED))
        t->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    return TRUE;
}
