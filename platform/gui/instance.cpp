#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "platform/instance.h"

namespace platform {

namespace {

constexpr const char* kPath = "/";
// A start that finds the name taken waits this long for the owner's answer (one
// busy in a blocking send still answers: its wait repaints and serves the bus).
constexpr int kAskTimeoutMs = 3000;

QString InterfaceOf(const std::string& busName) { return QString::fromStdString(busName); }

class ComposeObject : public QDBusVirtualObject {
public:
    ComposeObject(QString interface, std::function<void()> onCompose)
        : m_interface(std::move(interface)), m_onCompose(std::move(onCompose))
    {
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"Compose\"/></interface>").arg(m_interface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != m_interface || message.member() != QLatin1String("Compose"))
            return false;
        // Delivered on the user-interface thread, so the answer says it was done.
        m_onCompose();
        connection.send(message.createReply());
        return true;
    }

private:
    QString m_interface;
    std::function<void()> m_onCompose;
};

}  // namespace

InstanceRole ClaimInstance(const std::string& busName, std::function<void()> onCompose)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return InstanceRole::Alone;
    QString name = QString::fromStdString(busName);
    // Registering first and asking second leaves no gap for two starts at once.
    auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return InstanceRole::Alone;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return InstanceRole::Other;
    static ComposeObject* object = nullptr;  // lives as long as the connection
    if (!object)
        object = new ComposeObject(InterfaceOf(busName), std::move(onCompose));
    bus.registerVirtualObject(QString::fromLatin1(kPath), object);
    return InstanceRole::Owner;
}

BOOL AskInstanceToCompose(const std::string& busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return FALSE;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(busName), QString::fromLatin1(kPath),
                                                       InterfaceOf(busName), QStringLiteral("Compose"));
    QDBusMessage reply = bus.call(call, QDBus::Block, kAskTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace platform
