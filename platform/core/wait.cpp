/*
 * Waits for a descriptor, a condition or a child process while a pump callback keeps running. The
 * public wait functions lead into Wait, which tests, runs the pump, tests for cancelling and then
 * sleeps in the blocker or in poll. The pump, cancel test and blocker are process-wide settings
 * without locking here.
 */
#include "platform/wait.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

WaitPump g_pump = nullptr;
std::function<bool()> g_cancel;
WaitBlocker g_blocker = nullptr;
Clock::time_point g_lastRound;

// While data flows without a wait, windows still repaint this often.
constexpr auto kRepaintInterval = std::chrono::milliseconds(15);

void Round()
{
    // Stamped before the pump runs, so the repaint interval counts from the start of a round.
    g_lastRound = Clock::now();
    PumpWhileWaiting();
}

// Milliseconds left, rounded up so that no wait ends early; -1 once passed.
int MsUntil(Clock::time_point deadline)
{
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return -1;
    // With 0.2 ms left this gives 1; a 0 would make poll return at once and the loop spin until
    // the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

int PollOnce(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

// The one loop: fd >= 0 waits for the descriptor, otherwise for done().
int Wait(int fd, short events, const std::function<bool()>& done, int timeoutMs)
{
    // A timeout of 0 means no limit for a descriptor, but for a condition it expires at once after
    // a single test.
    const bool limited = timeoutMs > 0 || fd < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (fd < 0 && done())
            return 1;
        if (fd >= 0) {
            int r = PollOnce(fd, events, 0);
            if (r != 0) {
                // Data that is ready each time would return before the Round below, so the pump is
                // run here once 15 ms have passed.
                if (r > 0 && Clock::now() - g_lastRound >= kRepaintInterval)
                    Round();
                return r;
            }
        }
        int left = limited ? MsUntil(deadline) : -1;
        if (limited && left < 0)
            return 0;
        Round();
        // The pump may itself have made the condition true, so it is tested again before sleeping.
        if (fd < 0 && done())
            return 1;
        if (fd >= 0 && g_cancel && g_cancel())
            return -1;
        if (g_blocker) {
            g_blocker(fd, events, left);
            if (fd >= 0 && g_cancel && g_cancel())
                return -1;
        } else if (fd >= 0) {
            if (PollOnce(fd, events, left) < 0)
                return -1;
        } else {
            return done() ? 1 : 0;  // nothing could change it
        }
    }
}

}  // namespace

void SetWaitPump(WaitPump pump) { g_pump = pump; }
WaitPump CurrentWaitPump() { return g_pump; }
void PumpWhileWaiting()
{
    if (g_pump)
        g_pump();
}
void SetWaitCancel(std::function<bool()> cancelled) { g_cancel = std::move(cancelled); }
void SetWaitBlocker(WaitBlocker blocker) { g_blocker = blocker; }
WaitBlocker CurrentWaitBlocker() { return g_blocker; }

int WaitForDescriptor(int fd, short events, int timeoutMs) { return Wait(fd, events, {}, timeoutMs); }

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) { return Wait(-1, 0, done, timeoutMs) == 1; }

bool WaitForChild(pid_t pid, int timeoutMs, int* status)
{
    // A pidfd becomes readable when the child ends.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Reaps the child without blocking. ECHILD means there is no such child left to wait for; it
    // counts as ended, with status 0.
    auto ended = [&] {
        pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r < 0 && errno == ECHILD)
            *status = 0;
        return r == pid || (r < 0 && errno == ECHILD);
    };
    bool result;
    // Handled apart because WaitForDescriptor would take 0 as no limit; here it means one look.
    if (timeoutMs <= 0) {
        result = ended();
    } else if (fd >= 0) {
        // Readiness only tells that the child ended; the second call to ended collects its status.
        result = ended() || (WaitForDescriptor(fd, POLLIN, timeoutMs) == 1 && ended());
    } else {
        result = WaitUntil(ended, timeoutMs);  // a kernel without pidfds
    }
    if (fd >= 0)
        ::close(fd);
    return result;
}

}  // namespace platform
