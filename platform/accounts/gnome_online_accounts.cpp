// The online accounts module: Qt D-Bus is loaded only by a send that signs in
// with OAuth 2.0.
#include "platform/online_accounts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/qt/event_loop.h"
#include "platform/wait.h"

namespace platform::online_accounts {
namespace {

constexpr int CALL_TIMEOUT_MS = 20 * 1000;
const char* const SERVICE = "org.gnome.OnlineAccounts";
const char* const MANAGER_PATH = "/org/gnome/OnlineAccounts";
const char* const ACCOUNT = "org.gnome.OnlineAccounts.Account";
const char* const MAIL = "org.gnome.OnlineAccounts.Mail";
const char* const OAUTH2 = "org.gnome.OnlineAccounts.OAuth2Based";

// The call's answer, waited for as every other wait (repainting only on a desktop).
bool Call(const QDBusMessage& call, QDBusMessage& reply, std::string& error)
{
    EnsureEventLoop();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, CALL_TIMEOUT_MS);
    // The reply is taken in Qt D-Bus's own thread; the watcher's signal is what
    // reaches this thread's events and ends the wait.
    QDBusPendingCallWatcher watcher(pending);
    bool done = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&done] { done = true; });
    WaitUntil([&done, &pending] { return done || pending.isFinished(); }, CALL_TIMEOUT_MS + 1000);
    if (!pending.isFinished()) {
        error = "Online Accounts did not answer";
        return false;
    }
    reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage().toStdString();
        if (error.empty())
            error = reply.errorName().toStdString();
        return false;
    }
    return true;
}

// The path of the account whose mail address is address and which signs in with
// OAuth 2.0; empty when there is none.
QString FindAccount(const QDBusMessage& managed, const QString& address)
{
    if (managed.arguments().isEmpty())
        return {};
    const QDBusArgument objects = managed.arguments().at(0).value<QDBusArgument>();
    QString found;
    objects.beginMap();
    while (!objects.atEnd()) {
        objects.beginMapEntry();
        QDBusObjectPath path;
        objects >> path;
        bool bMail = false, bOAuth2 = false, bMailOff = false;
        objects.beginMap();
        while (!objects.atEnd()) {
            objects.beginMapEntry();
            QString iface;
            QVariantMap props;
            objects >> iface >> props;
            objects.endMapEntry();
            if (iface == MAIL)
                bMail = props.value("EmailAddress").toString().compare(address, Qt::CaseInsensitive) == 0;
            else if (iface == OAUTH2)
                bOAuth2 = true;
            else if (iface == ACCOUNT)
                bMailOff = props.value("MailDisabled").toBool();
        }
        objects.endMap();
        objects.endMapEntry();
        if (bMail && bOAuth2 && !bMailOff && found.isEmpty())
            found = path.path();
    }
    objects.endMap();
    return found;
}

Result AccessToken(const std::string& mailAddress, bool bWantToken, std::string& token, std::string& error)
{
    token.clear();
    if (!QDBusConnection::sessionBus().isConnected()) {
        error = "there is no session bus";
        return Result::Unavailable;
    }
    QDBusMessage managed;
    QDBusMessage list = QDBusMessage::createMethodCall(SERVICE, MANAGER_PATH, "org.freedesktop.DBus.ObjectManager",
                                                       "GetManagedObjects");
    if (!Call(list, managed, error))
        return Result::Unavailable;
    QString path = FindAccount(managed, QString::fromStdString(mailAddress));
    if (path.isEmpty()) {
        error = "no account in Online Accounts has the address " + mailAddress;
        return Result::NoAccount;
    }
    if (!bWantToken)
        return Result::Found;
    QDBusMessage reply;
    if (!Call(QDBusMessage::createMethodCall(SERVICE, path, OAUTH2, "GetAccessToken"), reply, error))
        return Result::Unavailable;
    if (reply.arguments().isEmpty() || reply.arguments().at(0).typeId() != QMetaType::QString) {
        error = "Online Accounts gave no access token";
        return Result::Unavailable;
    }
    QByteArray bytes = reply.arguments().at(0).toString().toUtf8();
    token.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes.fill('\0');
    return Result::Found;
}

constexpr Functions kFunctions{&AccessToken};

}  // namespace
}  // namespace platform::online_accounts

extern "C" const platform::online_accounts::Functions* WendlowOnlineAccounts()
{
    return &platform::online_accounts::kFunctions;
}
