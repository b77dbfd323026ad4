#include "platform/qt/event_loop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <optional>
#include <poll.h>

#include "platform/console.h"
#include "platform/wait.h"

namespace platform {

void BlockOnEvents(int fd, short events, int timeoutMs)
{
    std::optional<QSocketNotifier> ready;
    if (fd >= 0)
        ready.emplace(static_cast<qintptr>(fd), (events & POLLOUT) ? QSocketNotifier::Write : QSocketNotifier::Read);
    QTimer deadline;
    if (timeoutMs >= 0) {
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.start(timeoutMs);
    }
    // Returns once something has been handled: the descriptor's news, the deadline,
    // or any other event (a repaint, a frame of an animation, a reply).
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

namespace {

// Without windows only a condition needs Qt's events (the keyring's reply); a
// descriptor is polled, as before there was an application object.
void BlockWithoutWindows(int fd, short events, int timeoutMs)
{
    if (fd < 0) {
        BlockOnEvents(fd, events, timeoutMs);
        return;
    }
    pollfd p{fd, events, 0};
    ::poll(&p, 1, timeoutMs);
}

}  // namespace

void EnsureEventLoop()
{
    // Kept to the end of the process (and reachable): it goes after everything else.
    [[maybe_unused]] static QCoreApplication* app = nullptr;
    if (!QCoreApplication::instance())
        app = new QCoreApplication(QtArgc(), QtArgv());
    // The windowed layer's own blocker, when it is there, stays.
    if (!CurrentWaitBlocker())
        SetWaitBlocker(&BlockWithoutWindows);
}

}  // namespace platform
