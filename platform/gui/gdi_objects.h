// What an icon, cursor or font handle holds inside the window layer.
#pragma once

#include <QFont>
#include <QIcon>
#include <cstddef>

struct HICON__ {
    QIcon icon;
    bool cursor = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
};

struct HFONT__ {
    explicit HFONT__(const QFont& f) : font(f) { ++live; }
    ~HFONT__() { --live; }
    HFONT__(const HFONT__&) = delete;
    HFONT__& operator=(const HFONT__&) = delete;
    QFont font;
    static inline std::size_t live = 0;
};

namespace platform::gui {
inline QIcon IconOf(const HICON__* h) { return h ? h->icon : QIcon(); }
// A window without an icon of its own (a dialog, a sheet, a message box) carries the
// program's: icon resource 128, the main frame's, as the framework gives it. Called
// as the first such window is made, once the resources are there.
void UseProgramIcon();
}  // namespace platform::gui
