// Popup menus from the menu templates in res/.
#include "platform/menu.h"

#include <QAction>
#include <QMenu>
#include <vector>

// Build adds one entry per item to both vectors, so one position indexes both. The menu pointer is
// set only in popups; the level that LoadMenu fills has none.
struct CMenu::Impl {
    std::vector<std::unique_ptr<CMenu>> subMenus;  // by position; null for plain items
    std::unique_ptr<QMenu> menu;                   // the toolkit menu of a popup
    std::vector<UINT> ids;                         // item ids by position (0: separator, -1: popup)
};

CMenu::CMenu() : m_impl(std::make_unique<Impl>()) {}
CMenu::~CMenu() = default;

BOOL CMenu::LoadMenu(UINT nIDResource)
{
    // The template is looked up before the old menu is destroyed, so a failed load leaves the
    // present menu as it was.
    const platform::MenuTemplate* t = platform::FindMenuTemplate(static_cast<int>(nIDResource));
    if (!t)
        return FALSE;
    DestroyMenu();
    // The top level is built without a toolkit menu, so TrackPopupMenu and SetDefaultItem return
    // FALSE on it; a caller first takes a popup with GetSubMenu.
    Build(t->items, false);
    m_hMenu = reinterpret_cast<HMENU>(this);
    return TRUE;
}

void CMenu::Build(const std::vector<platform::MenuItemTemplate>& items, bool popup)
{
    if (popup) {
        m_impl->menu = std::make_unique<QMenu>();
        m_impl->menu->setObjectName(QStringLiteral("popup"));
    }
    QMenu* q = m_impl->menu.get();
    for (const auto& it : items) {
        if (it.popup) {
            auto sub = std::make_unique<CMenu>();
            // The sub-menu is built before it is attached, because addMenu needs its QMenu. That
            // call does not take ownership; the CMenu in subMenus keeps it.
            sub->Build(it.children, true);
            sub->m_hMenu = reinterpret_cast<HMENU>(sub.get());
            if (q)
                q->addMenu(sub->m_impl->menu.get())->setText(QString::fromStdString(it.text));
            m_impl->subMenus.push_back(std::move(sub));
            m_impl->ids.push_back(static_cast<UINT>(-1));
            continue;
        }
        // The null keeps positions aligned. A command 100, a separator and a popup give ids 100,
        // 0, -1 and sub-menus null, null, popup, so GetSubMenu(2) finds the popup.
        m_impl->subMenus.push_back(nullptr);
        if (it.separator) {
            if (q)
                q->addSeparator();
            m_impl->ids.push_back(0);
        } else {
            if (q) {
                QAction* a = q->addAction(QString::fromStdString(it.text));
                // TrackPopupMenu reads the command id back from here.
                a->setData(it.id);
                a->setObjectName(QString::number(it.id));
            }
            m_impl->ids.push_back(it.id);
        }
    }
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    if (nPos < 0 || nPos >= static_cast<int>(m_impl->subMenus.size()))
        return nullptr;
    return m_impl->subMenus[static_cast<std::size_t>(nPos)].get();
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    // The same -1 answers for a position out of range and for a popup.
    if (nPos < 0 || nPos >= static_cast<int>(m_impl->ids.size()))
        return static_cast<UINT>(-1);
    return m_impl->ids[static_cast<std::size_t>(nPos)];
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_impl->ids.size()); }

BOOL CMenu::SetDefaultItem(UINT uItem, BOOL fByPos)
{
    if (!m_impl->menu)
        return FALSE;
    const auto actions = m_impl->menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        // Indexing ids by action relies on Build having added exactly one action per item,
        // separators and popups included. Items that do not match lose their bold, so an earlier
        // default stops standing out.
        bool hit = fByPos ? i == static_cast<int>(uItem) : m_impl->ids[static_cast<std::size_t>(i)] == uItem;
        // The default item is drawn bold.
        QFont f = actions[i]->font();
        f.setBold(hit);
        actions[i]->setFont(f);
        if (hit)
            m_impl->menu->setDefaultAction(actions[i]);
    }
    return TRUE;
}

namespace {
// An item's position from a command id or a position; -1 when there is none.
int PositionOf(const std::vector<UINT>& ids, UINT item, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return item < ids.size() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == item && item != 0 && item != static_cast<UINT>(-1))
            return static_cast<int>(i);
    return -1;
}
}  // namespace

UINT CMenu::GetDefaultItem(UINT, BOOL fByPos) const
{
    if (!m_impl->menu || !m_impl->menu->defaultAction())
        return static_cast<UINT>(-1);
    int pos = static_cast<int>(m_impl->menu->actions().indexOf(m_impl->menu->defaultAction()));
    return fByPos ? static_cast<UINT>(pos) : m_impl->ids[static_cast<std::size_t>(pos)];
}

int CMenu::GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const
{
    rString.clear();
    int pos = PositionOf(m_impl->ids, nIDItem, nFlags);
    if (pos < 0 || !m_impl->menu)
        return 0;
    rString = m_impl->menu->actions()[pos]->text().toStdString();
    return static_cast<int>(rString.size());
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    int pos = PositionOf(m_impl->ids, nID, nFlags);
    if (pos < 0 || !m_impl->menu)
        return static_cast<UINT>(-1);
    QAction* a = m_impl->menu->actions()[pos];
    UINT state = a->isSeparator() ? MF_SEPARATOR : a->menu() ? MF_POPUP : MF_ENABLED;
    if (!a->isEnabled())
        state |= MF_GRAYED | MF_DISABLED;
    return state;
}

BOOL CMenu::TrackPopupMenu(UINT, int x, int y, CWnd* pWnd, LPCRECT)
{
    if (!m_impl->menu)
        return FALSE;
    // Blocks until the user picks an item or closes the menu, which gives null and posts nothing.
    // The return value is TRUE either way.
    QAction* chosen = m_impl->menu->exec(QPoint(x, y));
    if (chosen && pWnd)
        pWnd->PostMessage(WM_COMMAND, chosen->data().toUInt(), 0);
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    // Pointers handed out by GetSubMenu end here, as this menu owns its sub-menus.
    m_impl->subMenus.clear();
    m_impl->menu.reset();
    m_impl->ids.clear();
    m_hMenu = nullptr;
    return TRUE;
}
