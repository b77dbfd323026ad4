// A small StatusNotifierWatcher with a host, for tests on a private session bus.
// Keeps the list of registered items (dropping those whose bus name goes) and
// writes it, one service a line, to the file named by its argument after each change.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QStringList>

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(QString stateFile) : m_stateFile(std::move(stateFile))
    {
        m_names.setConnection(QDBusConnection::sessionBus());
        m_names.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_names, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
            for (const QString& item : m_items)
                if (item.startsWith(service))
                    m_items.removeAll(item);
            m_names.removeWatchedService(service);
            Write();
            emit StatusNotifierItemUnregistered(service);
        });
    }
    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message)
    {
        // An item names its bus name, or only its object path on the caller's name.
        QString service = serviceOrPath.startsWith('/') ? message.service() : serviceOrPath;
        QString item = serviceOrPath.startsWith('/') ? service + serviceOrPath : service;
        m_names.addWatchedService(service);
        // The name may have gone before its registration was read.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(service)) {
            m_names.removeWatchedService(service);
            return;
        }
        if (!m_items.contains(item))
            m_items << item;
        Write();
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

public:
    void Write()
    {
        QFile f(m_stateFile + ".tmp");
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (const QString& i : m_items)
                f.write(i.toUtf8() + '\n');
            f.close();
            QFile::remove(m_stateFile);
            f.rename(m_stateFile);
        }
    }

private:
    QString m_stateFile;
    QStringList m_items;
    QDBusServiceWatcher m_names;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Watcher watcher(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties))
        return 1;
    if (!bus.registerService("org.kde.StatusNotifierWatcher"))
        return 1;
    watcher.Write();  // the file says the watcher is there
    return app.exec();
}

#include "sni_watcher.moc"
