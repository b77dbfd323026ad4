// Desktop notifications over D-Bus, asked asynchronously: the answer (the id that a
// later request replaces) comes back while the program goes on, and a request made
// meanwhile waits for it, so that a slot never shows two notifications.
#include "platform/notify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// What a caller asked for, held by value so that it can wait in a slot. With close set, only that
// flag counts.
struct Request {
    HWND hWnd = nullptr;
    UINT message = 0;
    QString summary, body;
    bool close = false;
};

struct Slot {
    uint id = 0;  // the service's, 0 while none shows
    HWND hWnd = nullptr;
    UINT message = 0;
    // True from sending Notify until its answer; meanwhile the id is not yet known, so Ask parks
    // what comes.
    bool inFlight = false;
    std::optional<Request> next;
};

class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(OnAction(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
        // Whether the service reads markup in a body, where "<" would start a tag; the
        // first requests wait for the answer.
        QDBusMessage caps = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        // The answer comes through the event loop. Until then m_bCapsKnown is false and Ask parks
        // every request, shows and closes alike.
        auto* w = new QDBusPendingCallWatcher(bus.asyncCall(caps), this);
        connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
            QDBusPendingReply<QStringList> reply = *done;
            done->deleteLater();
            // An error counts as no markup: the body then goes out as it is, and the waiting
            // requests still go.
            m_bMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            m_bCapsKnown = true;
            for (auto& [slot, waiting] : m_slots)
                if (waiting.next && !waiting.inFlight) {
                    Request r = std::move(*waiting.next);
                    // Moving from an optional's value leaves the optional engaged; without the
                    // reset the answer's handler would find a request here and send it a second
                    // time.
                    waiting.next.reset();
                    Send(slot, std::move(r));
                }
        });
    }

    void Ask(UINT slot, Request r)
    {
        Slot& s = m_slots[slot];
        // A close waits as a show does. If A is in flight and B and then a close are asked, the
        // close overwrites B; when A's id arrives, the close goes out with that id and B is never
        // shown.
        if (s.inFlight || !m_bCapsKnown) {
            s.next = std::move(r);  // the newest request wins; it goes once the answer is in
            return;
        }
        Send(slot, std::move(r));
    }

private slots:
    void OnAction(uint id, const QString& key)
    {
        // "default" is the key that Send offers in its action list; the slot's number goes back to
        // the window as the message's WPARAM.
        if (key != QLatin1String("default"))
            return;
        for (auto& [slot, s] : m_slots)
            if (s.id == id && s.id != 0 && IsWindow(s.hWnd))
                ::PostMessage(s.hWnd, s.message, slot, 0);
    }
    void OnClosed(uint id, uint)
    {
        // The id is forgotten so that the next Notify passes 0 and asks for a new notification
        // instead of replacing one that has gone.
        for (auto& [slot, s] : m_slots)
            if (s.id == id)
                s.id = 0;
    }

private:
    void Send(UINT slot, Request r)
    {
        Slot& s = m_slots[slot];
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus the request is dropped; inFlight stays false, so later requests
        // are not held up.
        if (!bus.isConnected())
            return;
        QDBusMessage call;
        if (r.close) {
            if (s.id == 0)
                return;
            call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
            call << s.id;
            // Cleared at once, without waiting for NotificationClosed: a show that follows
            // directly starts a new notification. The close's own answer is not awaited.
            s.id = 0;
            bus.asyncCall(call);
            return;
        }
        s.hWnd = r.hWnd;
        s.message = r.message;
        call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("wendlow"));
        hints.insert(QStringLiteral("category"), QStringLiteral("email"));
        // s.id is the notification to replace, 0 for a new one; -1 leaves the time on screen to
        // the service.
        call << QStringLiteral("Wendlow") << s.id << QStringLiteral("wendlow") << r.summary
             << (m_bMarkup ? r.body.toHtmlEscaped() : r.body)
             << QStringList{QStringLiteral("default"), QStringLiteral("Open Outbox")} << hints << -1;
        s.inFlight = true;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, slot](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            // Looked up by key, since the answer comes long after Send has returned. The flag and
            // the id are set before the parked request goes: if 7 came back, that request replaces
            // 7, and its Send raises inFlight again.
            Slot& done = m_slots[slot];
            done.inFlight = false;
            // No service, or one that failed: the next request tries afresh.
            done.id = reply.isError() ? 0 : reply.value();
            if (done.next) {
                Request r = std::move(*done.next);
                done.next.reset();
                Send(slot, std::move(r));
            }
        });
    }

    std::map<UINT, Slot> m_slots;
    bool m_bCapsKnown = false;
    bool m_bMarkup = false;
};

DesktopNotificationHandler& Handler()
{
    static DesktopNotificationHandler handler;
    return handler;
}

Notifier& TheNotifier()
{
    static Notifier* n = new Notifier;  // lives as long as the bus connection
    return *n;
}

}  // namespace

void ShowDesktopNotification(HWND hWnd, UINT message, UINT slot, const std::string& summary, const std::string& body)
{
    // A handler that is set takes the request in place of the bus, so the Notifier is not even
    // made; the window and message are not passed to it.
    if (Handler()) {
        Handler()(slot, summary, body, false);
        return;
    }
    Request r;
    r.hWnd = hWnd;
    r.message = message;
    r.summary = QString::fromStdString(summary);
    r.body = QString::fromStdString(body);
    TheNotifier().Ask(slot, std::move(r));
}

void CloseDesktopNotification(UINT slot)
{
    if (Handler()) {
        Handler()(slot, "", "", true);
        return;
    }
    Request r;
    r.close = true;
    TheNotifier().Ask(slot, std::move(r));
}

void SetDesktopNotificationHandler(DesktopNotificationHandler handler) { Handler() = std::move(handler); }

}  // namespace platform

#include "notify.moc"
