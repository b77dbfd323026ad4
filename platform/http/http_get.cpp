#include "platform/http.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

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

    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Wendlow"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply* reply = manager.get(request);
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
        if (CutShort(reply->error()))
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

extern "C" platform::HttpGetFunction WendlowHttpModule() { return &platform::FetchOverNetwork; }
