#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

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
    ComposeObject(QString interface, std::function<void(const std::vector<std::string>&)> onCompose)
        : m_interface(std::move(interface)), m_onCompose(std::move(onCompose))
    {
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"Compose\"/>"
                              "<method name=\"ComposeWith\"><arg name=\"words\" type=\"as\" direction=\"in\"/></method>"
                              "</interface>")
            .arg(m_interface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != m_interface)
            return false;
        std::vector<std::string> words;
        if (message.member() == QLatin1String("ComposeWith")) {
            const QList<QVariant> args = message.arguments();
            if (args.size() != 1 || !args[0].canConvert<QStringList>()) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("ComposeWith takes as")));
                return true;
            }
            for (const QString& w : args[0].toStringList())
                words.push_back(w.toStdString());
        } else if (message.member() != QLatin1String("Compose")) {
            return false;
        }
        // Delivered on the user-interface thread, so the answer says it was done.
        m_onCompose(words);
        connection.send(message.createReply());
        return true;
    }

private:
    QString m_interface;
    std::function<void(const std::vector<std::string>&)> m_onCompose;
};

}  // namespace

InstanceRole ClaimInstance(const std::string& busName, std::function<void(const std::vector<std::string>&)> onCompose)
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

BOOL AskInstanceToCompose(const std::string& busName, const std::vector<std::string>& words)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return FALSE;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(busName), QString::fromLatin1(kPath),
                                                       InterfaceOf(busName),
                                                       words.empty() ? QStringLiteral("Compose") : QStringLiteral("ComposeWith"));
    if (!words.empty()) {
        QStringList list;
        for (const std::string& w : words)
            list << QString::fromStdString(w);
        call << list;
    }
    QDBusMessage reply = bus.call(call, QDBus::Block, kAskTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace platform
