// The keyring's module: QtKeychain and the D-Bus libraries under it are loaded only
// by a send that asks the keyring.
#include "platform/keyring.h"

#include <memory>
#include <qt6keychain/keychain.h>

#include "platform/qt/event_loop.h"
#include "platform/wait.h"

namespace platform::keyring {
namespace {

constexpr int KEYRING_TIMEOUT_MS = 30 * 1000;

// Runs the job to its end. With windows on screen the wait repaints only; in
// console mode the wait runs Qt's event loop, which carries the D-Bus exchange.
bool Run(QKeychain::Job& job, std::string& error)
{
    EnsureEventLoop();
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    WaitUntil([&done] { return done; }, KEYRING_TIMEOUT_MS);
    if (!done) {
        error = "the keyring did not answer";
        return false;
    }
    if (job.error() != QKeychain::NoError) {
        error = job.errorString().toStdString();
        return false;
    }
    return true;
}

Result Read(const std::string& service, const std::string& account, std::string& secret, std::string& error)
{
    QKeychain::ReadPasswordJob job(QString::fromStdString(service));
    job.setKey(QString::fromStdString(account));
    if (!Run(job, error))
        return job.error() == QKeychain::EntryNotFound ? Result::NotFound : Result::Unavailable;
    QByteArray bytes = job.textData().toUtf8();
    secret.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes.fill('\0');
    return Result::Found;
}

bool Write(const std::string& service, const std::string& account, const std::string& secret, std::string& error)
{
    QKeychain::WritePasswordJob job(QString::fromStdString(service));
    job.setKey(QString::fromStdString(account));
    job.setTextData(QString::fromStdString(secret));
    return Run(job, error);
}

bool Remove(const std::string& service, const std::string& account, std::string& error)
{
    QKeychain::DeletePasswordJob job(QString::fromStdString(service));
    job.setKey(QString::fromStdString(account));
    return Run(job, error) || job.error() == QKeychain::EntryNotFound;
}

constexpr Functions kFunctions{&Read, &Write, &Remove};

}  // namespace
}  // namespace platform::keyring

extern "C" const platform::keyring::Functions* WendlowKeyring() { return &platform::keyring::kFunctions; }
