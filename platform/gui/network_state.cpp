// NetworkManager's global state over the system bus: its StateChanged signal, the
// State property read once at the start and whenever the service comes anew. A
// connection with local reach only (50) counts as online, since a Post Server may
// sit on the local network; "connecting" (40) does not.
#include "platform/network_state.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");

NetworkState FromManager(uint state)
{
    if (state >= 50)
        return NetworkState::ONLINE;
    if (state >= 10)
        return NetworkState::OFFLINE;
    return NetworkState::UNKNOWN;
}

class Watcher : public QObject {
    Q_OBJECT
public:
    Watcher()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        // StateChanged from the service on any path: NetworkManager sends it from its
        // manager's object, some stand-ins from another; the property's change as well.
        bus.connect(kService, QString(), kInterface, QStringLiteral("StateChanged"), this, SLOT(OnStateChanged(uint)));
        bus.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
        auto* owners = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this, [this](const QString&, const QString&, const QString& owner) {
            if (owner.isEmpty())
                Set(NetworkState::UNKNOWN);
            else
                AskState();
        });
        AskState();
    }

    HWND m_hWnd = nullptr;
    UINT m_message = 0;
    NetworkState m_state = NetworkState::UNKNOWN;

private slots:
    void OnStateChanged(uint state) { Set(FromManager(state)); }
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        auto it = changed.find(QStringLiteral("State"));
        if (interface == kInterface && it != changed.end())
            Set(FromManager(it->toUInt()));
    }

private:
    void AskState()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << kInterface << QStringLiteral("State");
        auto* w = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
        connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
            QDBusPendingReply<QDBusVariant> reply = *done;
            done->deleteLater();
            if (!reply.isError())
                Set(FromManager(reply.value().variant().toUInt()));
        });
    }

    void Set(NetworkState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        if (m_hWnd && IsWindow(m_hWnd))
            ::PostMessage(m_hWnd, m_message, static_cast<WPARAM>(state), 0);
    }
};

Watcher& TheWatcher()
{
    static Watcher* w = new Watcher;  // lives as long as the bus connection
    return *w;
}

}  // namespace

void WatchNetworkState(HWND hWnd, UINT message)
{
    Watcher& w = TheWatcher();
    w.m_hWnd = hWnd;
    w.m_message = message;
}

NetworkState CurrentNetworkState() { return TheWatcher().m_state; }

}  // namespace platform

#include "network_state.moc"
