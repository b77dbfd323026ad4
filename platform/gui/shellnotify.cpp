// The notification area over Qt's tray icon, which speaks both XEmbed and
// StatusNotifierItem and docks again by itself when a host comes back. What it does
// not do, and this file adds: tell the program's windows that a host appeared (the
// "TaskbarCreated" broadcast), wait a little for a host at start, and report mouse
// actions as the classic callback messages.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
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
#include <xcb/xcb.h>

#include "platform/gui/gdi_objects.h"
#include "platform/gui/tray_window.h"
#include "platform/gui/waitloop.h"
#include "platform/shellapi.h"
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
    std::unique_ptr<QSystemTrayIcon> icon;
};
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

// The broadcast runs from the queue, so never inside a blocking call's wait. A host
// may announce itself more than once; the program hears of it once.
bool g_announcePending = false;
void AnnounceNewHost()
{
    if (g_announcePending)
        return;
    g_announcePending = true;
    gui::PostTask([] {
        g_announcePending = false;
        BroadcastToTopLevelWindows(RegisterWindowMessage("TaskbarCreated"));
    });
}

// Qt takes the StatusNotifierItem way only when a watcher with a host is there at
// its first tray icon; we ask the same question at the same moment.
bool StatusNotifierMode()
{
    static const bool sni = [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        if (!bus.interface()->isServiceRegistered(watcher))
            return false;
        QDBusInterface w(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
        return w.property("IsStatusNotifierHostRegistered").toBool();
    }();
    return sni;
}

// An XEmbed tray host announces itself with a MANAGER client message on the root
// window for the selection _NET_SYSTEM_TRAY_S<screen>.
class XembedHostFilter : public QAbstractNativeEventFilter {
public:
    explicit XembedHostFilter(xcb_connection_t* c) : m_conn(c)
    {
        int screen = 0, display = 0;
        char* host = nullptr;
        if (!xcb_parse_display(nullptr, &host, &display, &screen))
            screen = 0;
        std::free(host);
        m_manager = Intern("MANAGER");
        m_selection = Intern(("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str());
        // The message goes to clients that listen for structure changes on the root.
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return;
        ListenForStructure(it.data->root);
        // The host that is there now is no news.
        if (auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr)) {
            Track(r->owner);
            std::free(r);
        }
        xcb_flush(c);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & ~0x80) == XCB_DESTROY_NOTIFY) {
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == m_owner)
                m_owner = XCB_WINDOW_NONE;  // the host has gone
            return false;
        }
        if ((ev->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
            return false;
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        if (cm->type != m_manager || cm->format != 32 || cm->data.data32[1] != m_selection)
            return false;
        // data32[2] is the host's window. A host may speak more than once, and a new
        // one may get the window number of the one before, so a host is new when the
        // one before has gone (or was another).
        if (cm->data.data32[2] != m_owner) {
            Track(cm->data.data32[2]);
            xcb_flush(m_conn);
            AnnounceNewHost();
        }
        return false;
    }

private:
    // Adds structure events (destruction among them) to what this client hears of
    // the window, keeping what Qt listens for.
    void ListenForStructure(xcb_window_t w)
    {
        uint32_t mask = 0;
        if (auto* a = xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr)) {
            mask = a->your_event_mask;
            std::free(a);
        }
        mask |= XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, w, XCB_CW_EVENT_MASK, &mask);
    }
    void Track(xcb_window_t owner)
    {
        m_owner = owner;
        if (owner)
            ListenForStructure(owner);
    }
    xcb_atom_t Intern(const char* name)
    {
        xcb_atom_t atom = XCB_ATOM_NONE;
        auto cookie = xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
        if (auto* r = xcb_intern_atom_reply(m_conn, cookie, nullptr)) {
            atom = r->atom;
            std::free(r);
        }
        return atom;
    }
    xcb_connection_t* m_conn;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
};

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

// Watches for tray hosts once the first icon asks for one.
void WatchHosts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qApp->installEventFilter(new EmbedMouse(qApp));  // goes with the application
    if (StatusNotifierMode()) {
        auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForOwnerChange, qApp);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, [](const QString&, const QString&, const QString& owner) {
            if (!owner.isEmpty())
                AnnounceNewHost();
        });
        return;
    }
    // The offscreen platform has no X connection (and asking it for one crashes).
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
        return;
    // Kept for the process, as the connection it listens on.
    static XembedHostFilter* filter = new XembedHostFilter(x11->connection());
    qApp->installNativeEventFilter(filter);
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
        if (!StatusNotifierMode())
            return;  // XEmbed icons report the mouse itself
        switch (r) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick: PostCallback(*e, WM_LBUTTONDBLCLK); break;
        case QSystemTrayIcon::Context: PostCallback(*e, WM_RBUTTONUP); break;
        case QSystemTrayIcon::MiddleClick: PostCallback(*e, WM_MBUTTONUP); break;
        default: break;
        }
    });
    Entries()[key] = std::move(entry);
    e->icon->show();
    NoteEmbedWidgets(e);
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
    case NIM_DELETE: return platform::Delete(*lpData);
    default: return FALSE;
    }
}
