// The notification area over Qt's tray icon, which speaks both XEmbed and
// StatusNotifierItem and docks again by itself when a host comes back. What it does
// not do, and this file adds: wait a little for a host at start, report mouse actions
// as the classic callback messages, and (through tray_hosts) tell the program's
// windows that a host appeared.
#include "platform/shellapi.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/gui/gdi_objects.h"
#include "platform/gui/tray_hosts.h"
#include "platform/gui/tray_window.h"
#include "platform/menu.h"
#include "platform/wait.h"

namespace platform {
namespace {

bool g_hostOptional = false;
int g_graceMs = -1;  // -1: WENDLOW_TRAY_GRACE_MS or the default

// Function-local, as every non-constant of the layer: whatever is made first may use them.
NotifyIconHandler& Handler()
{
    static NotifyIconHandler handler;
    return handler;
}

struct TrayEntry {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    std::unique_ptr<QMenu> menu;  // the exported menu; outlives the icon that shows it
    std::unique_ptr<QSystemTrayIcon> icon;
};

struct MenuItemCopy {
    std::string text;
    UINT id = 0;
    UINT state = 0;
    bool isDefault = false;
};
using IconKey = std::pair<HWND, UINT>;
std::map<IconKey, std::vector<MenuItemCopy>>& Menus()
{
    static std::map<IconKey, std::vector<MenuItemCopy>> menus;
    return menus;
}
std::map<std::pair<HWND, UINT>, std::unique_ptr<TrayEntry>>& Entries()
{
    static std::map<std::pair<HWND, UINT>, std::unique_ptr<TrayEntry>> entries;
    return entries;
}
// The XEmbed widgets Qt made for our icons, by entry.
std::map<const QWidget*, TrayEntry*>& EmbedWidgets()
{
    static std::map<const QWidget*, TrayEntry*> widgets;
    return widgets;
}

void PostCallback(const TrayEntry& e, UINT mouseMessage)
{
    if (e.callback)
        ::PostMessage(e.hwnd, e.callback, e.id, static_cast<LPARAM>(mouseMessage));
}

// Mouse actions on an XEmbed icon, as they happen (Qt's own signal knows no release
// and no right double-click).
class EmbedMouse : public QObject {
public:
    explicit EmbedMouse(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        UINT message = 0;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            message = MouseMessage(e->type(), static_cast<QMouseEvent*>(e)->button());
            break;
        case QEvent::MouseMove:
            message = WM_MOUSEMOVE;
            break;
        default:
            return false;
        }
        if (!message || !obj->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(obj);
        if (!gui::IsTrayIconWindow(w))
            return false;
        if (TrayEntry* entry = EntryOf(w))
            PostCallback(*entry, message);
        return false;
    }

private:
    static UINT MouseMessage(QEvent::Type t, Qt::MouseButton b)
    {
        static const UINT left[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
        static const UINT right[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
        int column = t == QEvent::MouseButtonPress ? 0 : t == QEvent::MouseButtonRelease ? 1 : 2;
        switch (b) {
        case Qt::LeftButton: return left[column];
        case Qt::RightButton: return right[column];
        case Qt::MiddleButton: return column == 1 ? WM_MBUTTONUP : 0;
        default: return 0;
        }
    }
    // Qt makes the widget when the icon docks, and may make it anew after a host
    // restart; one we have not seen belongs to the one icon that has none.
    static TrayEntry* EntryOf(const QWidget* w)
    {
        auto it = EmbedWidgets().find(w);
        if (it != EmbedWidgets().end())
            return it->second;
        TrayEntry* only = nullptr;
        for (auto& [key, entry] : Entries()) {
            if (only)
                return nullptr;
            only = entry.get();
        }
        if (only)
            EmbedWidgets()[w] = only;
        return only;
    }
};

}  // namespace

namespace {

void ForgetEmbedWidgets(const TrayEntry* entry)
{
    for (auto it = EmbedWidgets().begin(); it != EmbedWidgets().end();)
        it = it->second == entry ? EmbedWidgets().erase(it) : std::next(it);
}

void NoteEmbedWidgets(TrayEntry* entry)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (gui::IsTrayIconWindow(w) && !EmbedWidgets().count(w))
            EmbedWidgets()[w] = entry;
}

// Watches our icons' mouse actions, and for tray hosts, once the first icon asks for one.
void WatchHosts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qApp->installEventFilter(new EmbedMouse(qApp));  // goes with the application
    gui::WatchTrayHosts();
}

QIcon IconFor(HICON h)
{
    QIcon icon = gui::IconOf(h);
    if (!icon.isNull())
        return icon;
    // Qt shows nothing without an icon; a transparent one keeps the place.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

QString TipOf(const NOTIFYICONDATA& d) { return QString::fromStdString(std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip))); }

// Only a StatusNotifierItem gets the menu: Qt's XEmbed icon would open it itself on
// a right press, beside the popup the owner opens on the release.
void ExportMenu(TrayEntry& e)
{
    auto it = Menus().find({e.hwnd, e.id});
    if (it == Menus().end() || !gui::StatusNotifierMode())
        return;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("exported"));
    for (const MenuItemCopy& item : it->second) {
        if (item.state & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(item.text));
        a->setEnabled(!(item.state & (MF_GRAYED | MF_DISABLED)));
        a->setData(item.id);
        if (item.isDefault)
            menu->setDefaultAction(a);
        HWND hwnd = e.hwnd;
        UINT id = item.id;
        QObject::connect(a, &QAction::triggered, [hwnd, id] { ::PostMessage(hwnd, WM_COMMAND, id, 0); });
    }
    e.icon->setContextMenu(menu.get());
    e.menu = std::move(menu);  // the one it replaces goes after the icon has let go of it
}

void Apply(TrayEntry& e, const NOTIFYICONDATA& d)
{
    if (d.uFlags & NIF_ICON)
        e.icon->setIcon(IconFor(d.hIcon));
    if (d.uFlags & NIF_TIP)
        e.icon->setToolTip(TipOf(d));
    if (d.uFlags & NIF_MESSAGE)
        e.callback = d.uCallbackMessage;
}

// The icons of windows that have gone without deleting them go too.
void ForgetGoneWindows()
{
    std::erase_if(Menus(), [](const auto& m) { return !IsWindow(m.first.first); });
    for (auto it = Entries().begin(); it != Entries().end();) {
        if (IsWindow(it->first.first)) {
            ++it;
            continue;
        }
        ForgetEmbedWidgets(it->second.get());
        it = Entries().erase(it);
    }
}

BOOL Add(const NOTIFYICONDATA& d)
{
    ForgetGoneWindows();
    auto key = std::make_pair(d.hWnd, d.uID);
    if (Entries().count(key) || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return FALSE;
    WatchHosts();
    gui::UseProgramIcon();  // the box that may say the icon failed carries it too
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!g_hostOptional && !WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, TrayHostGraceMs()))
            return FALSE;
    }
    auto entry = std::make_unique<TrayEntry>();
    entry->hwnd = d.hWnd;
    entry->id = d.uID;
    entry->icon = std::make_unique<QSystemTrayIcon>();
    entry->icon->setIcon(IconFor(nullptr));
    Apply(*entry, d);
    TrayEntry* e = entry.get();
    // StatusNotifierItem hosts know no double-click: their primary activation stands
    // for it, and their context-menu request for the right button's release.
    QObject::connect(e->icon.get(), &QSystemTrayIcon::activated, [e](QSystemTrayIcon::ActivationReason r) {
        if (!gui::StatusNotifierMode())
            return;  // XEmbed icons report the mouse itself
        switch (r) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick: PostCallback(*e, WM_LBUTTONDBLCLK); break;
        case QSystemTrayIcon::Context: PostCallback(*e, WM_RBUTTONUP); break;
        case QSystemTrayIcon::MiddleClick: PostCallback(*e, WM_MBUTTONUP); break;
        default: break;
        }
    });
    ExportMenu(*e);
    Entries()[key] = std::move(entry);
    e->icon->show();
    NoteEmbedWidgets(e);
    return TRUE;
}

BOOL Modify(const NOTIFYICONDATA& d)
{
    ForgetGoneWindows();
    auto it = Entries().find({d.hWnd, d.uID});
    if (it == Entries().end())
        return FALSE;
    Apply(*it->second, d);
    return TRUE;
}

BOOL Delete(const NOTIFYICONDATA& d)
{
    ForgetGoneWindows();
    auto it = Entries().find({d.hWnd, d.uID});
    if (it == Entries().end())
        return FALSE;
    std::unique_ptr<TrayEntry> e = std::move(it->second);
    Entries().erase(it);
    ForgetEmbedWidgets(e.get());
    e->icon->hide();
    return TRUE;
}

}  // namespace

BOOL SetNotifyIconMenu(HWND hWnd, UINT uID, const CMenu& popup)
{
    std::vector<MenuItemCopy> items;
    const UINT def = popup.GetDefaultItem(0, TRUE);
    for (int i = 0; i < popup.GetMenuItemCount(); ++i) {
        MenuItemCopy item;
        auto pos = static_cast<UINT>(i);
        item.state = popup.GetMenuState(pos, MF_BYPOSITION);
        if (item.state & MF_POPUP)
            return FALSE;  // no icon menu has submenus
        item.id = popup.GetMenuItemID(i);
        popup.GetMenuString(pos, item.text, MF_BYPOSITION);
        item.isDefault = pos == def;
        items.push_back(std::move(item));
    }
    Menus()[{hWnd, uID}] = std::move(items);
    auto it = Entries().find({hWnd, uID});
    if (it != Entries().end())
        ExportMenu(*it->second);
    return TRUE;
}

void SetTrayHostOptional(bool optional) { g_hostOptional = optional; }

int TrayHostGraceMs()
{
    if (g_graceMs >= 0)
        return g_graceMs;
    if (const char* v = std::getenv("WENDLOW_TRAY_GRACE_MS")) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end != v && !*end && ms >= 0 && ms <= TRAY_HOST_GRACE_MS)
            return static_cast<int>(ms);
    }
    return TRAY_HOST_GRACE_MS;
}

void SetTrayHostGraceForTesting(int ms) { g_graceMs = ms; }

void SetNotifyIconHandler(NotifyIconHandler handler) { Handler() = std::move(handler); }

}  // namespace platform

BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATA lpData)
{
    if (!lpData)
        return FALSE;
    if (platform::Handler())
        return platform::Handler()(dwMessage, *lpData);
    switch (dwMessage) {
    case NIM_ADD: return platform::Add(*lpData);
    case NIM_MODIFY: return platform::Modify(*lpData);
    case NIM_DELETE: return platform::Delete(*lpData);
    default: return FALSE;
    }
}
