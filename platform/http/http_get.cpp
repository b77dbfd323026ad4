#include "platform/http.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <cstdlib>

#include "platform/qt/event_loop.h"
#include "platform/wait.h"

namespace platform {
namespace {

// Qt reports a status of 400 and above as an error as well; a broken connection or
// protocol means the reply did not come whole (fewer bytes than its length said, a
// close inside a chunk), and a part of a reply is no reply.
bool CutShort(QNetworkReply::NetworkError e)
{
    return (e > QNetworkReply::NoError && e < QNetworkReply::ProxyConnectionRefusedError) ||
           (e >= QNetworkReply::ProtocolUnknownError && e <= QNetworkReply::ProtocolFailure);
}

// The system's store, and what SSL_CERT_FILE and SSL_CERT_DIR add (OpenSSL reads
// them, Qt Network does not), with the peer's chain and name checked.
QSslConfiguration TrustedConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        cas += QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        for (const QString& one : QString::fromLocal8Bit(dir).split(':', Qt::SkipEmptyParts))
            cas += QSslCertificate::fromPath(QDir(one).filePath("*"), QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard);
    conf.setCaCertificates(cas);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return conf;
}

QNetworkRequest MakeRequest(const QUrl& address)
{
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Wendlow"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (address.scheme().toLower() == "https")
        request.setSslConfiguration(TrustedConfiguration());
    return request;
}

// bRefusalsWhole: a 4xx reply is a reply (a token endpoint says why in its body).
HttpResult Exchange(QNetworkAccessManager& manager, QNetworkReply* reply, int nTimeoutMs, std::size_t nReadLimit,
                    bool bRefusalsWhole = false);

HttpResult FetchOverNetwork(const std::string& url, int nTimeoutMs, std::size_t nReadLimit)
{
    HttpResult result;
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != "http" && scheme != "https") || address.host().isEmpty()) {
        result.badRequest = true;
        result.error = "not an http or https address";
        return result;
    }

    EnsureEventLoop();
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    QNetworkRequest request = MakeRequest(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return Exchange(manager, manager.get(request), nTimeoutMs, nReadLimit);
}

HttpResult PostOverNetwork(const std::string& url, const std::string& form, int nTimeoutMs, std::size_t nReadLimit)
{
    HttpResult result;
    QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().toLower() != "https" || address.host().isEmpty()) {
        result.badRequest = true;
        result.error = "not an https address";
        return result;
    }
    // A console sign-in or send has no event loop of its own.
    EnsureEventLoop();
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    QNetworkRequest request = MakeRequest(address);
    // A token endpoint answers itself; a redirect would carry the form elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    QByteArray body(form.data(), static_cast<qsizetype>(form.size()));
    HttpResult result2 = Exchange(manager, manager.post(request, body), nTimeoutMs, nReadLimit, true);
    body.fill('\0');
    return result2;
}

HttpResult Exchange(QNetworkAccessManager&, QNetworkReply* reply, int nTimeoutMs, std::size_t nReadLimit,
                    bool bRefusalsWhole)
{
    HttpResult result;
    bool finished = false;
    bool full = false;
    bool timedOut = false;
    auto take = [&] {
        if (full)
            return;
        qint64 room = static_cast<qint64>(nReadLimit - result.body.size());
        QByteArray bytes = reply->read(room);
        result.body.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (result.body.size() >= nReadLimit) {
            full = true;  // the rest is not wanted, however long the reply says it is
            result.cutAtLimit = true;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->abort();
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, take);
    QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });

    bool done = WaitUntil([&] {
        // The reply's own news also arrives when no windowed pump is installed.
        QCoreApplication::sendPostedEvents(reply);
        return finished;
    }, nTimeoutMs);
    if (!done) {
        timedOut = true;
        result.error = "timed out";
        reply->abort();
    }

    if (full) {
        result.ok = true;
    } else if (!timedOut) {
        take();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
        bool bRefusal = bRefusalsWhole && result.status >= 400 && result.status < 500 &&
                        reply->error() >= QNetworkReply::ContentAccessDenied;
        if (CutShort(reply->error()) && !bRefusal)
            result.status = 0;
        result.ok = result.status > 0;
        if (!result.ok)
            result.error = reply->errorString().toStdString();
    }
    reply->disconnect();
    delete reply;
    return result;
}

}  // namespace
}  // namespace platform

namespace {
constexpr platform::HttpFunctions kFunctions{&platform::FetchOverNetwork, &platform::PostOverNetwork};
}

extern "C" const platform::HttpFunctions* WendlowHttpModule() { return &kFunctions; }
