// Window timers over QTimer. WM_TIMER goes through the posted queue, so it never
// runs inside a wait, and at most one of a timer's is ever waiting there, as the
// classic timer message is made when the queue is empty rather than stored.
#include <QTimer>
#include <map>
#include <memory>

#include "platform/gui/waitloop.h"
#include "platform/window.h"

namespace {

// A timer may go from inside its own timeout signal.
struct LaterDelete {
    void operator()(QTimer* t) const
    {
        t->stop();
        t->deleteLater();
    }
};

struct Timer {
    std::unique_ptr<QTimer, LaterDelete> timer;
    bool pending = false;
};

using Key = std::pair<HWND, UINT_PTR>;

std::map<Key, Timer>& Timers()
{
    static std::map<Key, Timer> timers;
    return timers;
}

void Fire(Key key)
{
    auto it = Timers().find(key);
    if (it == Timers().end() || it->second.pending)
        return;
    if (!IsWindow(key.first)) {
        Timers().erase(it);
        return;
    }
    it->second.pending = true;
    platform::gui::PostTask([key] {
        auto found = Timers().find(key);
        if (found == Timers().end())
            return;  // killed while it waited
        found->second.pending = false;
        if (!IsWindow(key.first)) {
            Timers().erase(found);
            return;
        }
        ::SendMessage(key.first, WM_TIMER, key.second, 0);
    });
}

}  // namespace

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse)
{
    if (!IsWindow(hWnd) || nIDEvent == 0)
        return 0;
    Key key{hWnd, nIDEvent};
    Timer& t = Timers()[key];
    if (!t.timer) {
        t.timer.reset(new QTimer);
        QObject::connect(t.timer.get(), &QTimer::timeout, [key] { Fire(key); });
    }
    t.timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent) { return Timers().erase({hWnd, nIDEvent}) > 0; }
