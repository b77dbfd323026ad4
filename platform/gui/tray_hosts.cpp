// Tray hosts that appear: an XEmbed host's MANAGER message on the root window, or a
// new owner of the StatusNotifierWatcher's name; the program's windows hear of each
// as the "TaskbarCreated" broadcast.
#include "platform/gui/tray_hosts.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

#include "platform/gui/waitloop.h"
#include "platform/window.h"

namespace platform::gui {
namespace {

// The broadcast runs from the queue, so never inside a blocking call's wait. A host
// may announce itself more than once; the program hears of it once.
bool g_announcePending = false;
void AnnounceNewHost()
{
    if (g_announcePending)
        return;
    g_announcePending = true;
    PostTask([] {
        g_announcePending = false;
        BroadcastToTopLevelWindows(RegisterWindowMessage("TaskbarCreated"));
    });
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

}  // namespace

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

void WatchTrayHosts()
{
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

}  // namespace platform::gui
