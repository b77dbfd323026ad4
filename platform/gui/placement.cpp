// Top-level widgets on the screen.
#include "platform/gui/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform::gui {

void BringToFront(QWidget* w)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

void CenterOnScreen(QWidget* w)
{
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect a = s->availableGeometry();
    // The frame's size is used so that the title bar counts too. On a 1920 by 1080 area at the
    // origin, whose centre is (959, 539), a 400 by 300 window goes to (759, 389).
    QSize sz = w->frameGeometry().size().isValid() ? w->frameGeometry().size() : w->size();
    w->move(a.center() - QPoint(sz.width() / 2, sz.height() / 2));
}

CRect ScreenRectOf(const QWidget* w)
{
    QRect g = w->isWindow() ? w->frameGeometry() : w->geometry();
    QPoint tl = w->isWindow() ? g.topLeft() : w->mapToGlobal(QPoint(0, 0));
    // Right and bottom are one past the last pixel, unlike QRect's own right().
    return CRect(tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height());
}

QWidget* FirstTabStop(QWidget* w)
{
    // The focus chain is a ring, so coming back to w ends the search.
    for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain())
        if ((c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && c->isVisibleTo(w))
            return c;
    return nullptr;
}

}  // namespace platform::gui
