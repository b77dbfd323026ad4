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
}  // namespace platform::gui
