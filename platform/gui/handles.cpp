// Windows by handle: their records and widgets.
#include "platform/gui/handles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include "platform/gui/placement.h"
#include "platform/gui/records.h"
#include "platform/gui/widget_text.h"
#include "platform/style.h"

namespace platform::gui {
namespace {
CPoint PointOf(const QPoint& q) { return CPoint(q.x(), q.y()); }
}  // namespace

QWidget* WndWidget(HWND h)
{
    // Null both for a handle without a record and for a record without a widget. A non-null result
    // therefore proves the record exists, and the functions below use RecordOf(h) unchecked after
    // testing it.
    WindowRecord* r = RecordOf(h);
    return r ? r->widget.data() : nullptr;
}

HWND WndParent(HWND h) { return RecordOf(h) ? RecordOf(h)->parent : nullptr; }

HWND WndFocused()
{
    QWidget* f = QApplication::focusWidget();
    return f ? HandleOf(f) : nullptr;
}

std::string WndText(HWND h) { return WidgetText(WndWidget(h)); }

int WndId(HWND h) { return RecordOf(h) ? RecordOf(h)->id : 0; }

DWORD WndStyle(HWND h) { return RecordOf(h) ? RecordOf(h)->style : 0; }

DWORD WndExStyle(HWND h) { return RecordOf(h) ? RecordOf(h)->exStyle : 0; }

BOOL WndShow(HWND h, int nCmdShow)
{
    QWidget* w = WndWidget(h);
    if (!w)
        return FALSE;
    BOOL was = w->isVisible();
    WindowRecord* r = RecordOf(h);
    if (nCmdShow == SW_HIDE) {
        w->hide();
        r->style &= ~WS_VISIBLE;
    } else {
        // Set before the frame test, so a frame's style says visible although its widget stays
        // hidden; WndIsVisible still answers FALSE for a frame without a parent, as it asks the
        // widget there.
        r->style |= WS_VISIBLE;
        // A frame is never shown: it stands for a window the desktop does not see.
        if (r->kind == "frame")
            return was;
        w->show();
    }
    return was;
}

BOOL WndIsVisible(HWND h)
{
    QWidget* w = WndWidget(h);
    // For a window with a parent, isVisibleTo leaves out whether the top-level window is on
    // screen: a control of a dialog not yet shown already counts as visible, provided its own
    // style bit is set.
    return w && (RecordOf(h)->parent ? w->isVisibleTo(w->window()) && (RecordOf(h)->style & WS_VISIBLE) : w->isVisible());
}

void WndUpdate(HWND h)
{
    // This schedules a repaint through the event loop; nothing is painted before the call returns.
    if (QWidget* w = WndWidget(h))
        w->update();
}

BOOL WndEnable(HWND h, BOOL enable)
{
    QWidget* w = WndWidget(h);
    if (!w)
        return FALSE;
    // Qt also reports a widget as disabled when its parent is, so TRUE can come back for a control
    // whose own WS_DISABLED bit was clear.
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    if (enable)
        RecordOf(h)->style &= ~WS_DISABLED;
    else
        RecordOf(h)->style |= WS_DISABLED;
    return wasDisabled;
}

BOOL WndIsEnabled(HWND h)
{
    QWidget* w = WndWidget(h);
    return w && w->isEnabled();
}

void WndSetCheck(HWND h, UINT check)
{
    // Handles that are not buttons are ignored, and any value other than BST_CHECKED clears the
    // mark.
    if (auto* b = qobject_cast<QAbstractButton*>(WndWidget(h)))
        b->setChecked(check == BST_CHECKED);
}

UINT WndCheck(HWND h)
{
    auto* b = qobject_cast<QAbstractButton*>(WndWidget(h));
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void WndFocus(HWND h)
{
    QWidget* w = WndWidget(h);
    if (!w)
        return;
    // A dialog hands the focus on to the control that had it last, as the dialog
    // manager does; the dialog window itself takes no keys.
    if (RecordOf(h)->kind == "dialog") {
        // focusWidget() remembers the child that last had the focus even while the dialog is
        // inactive. Without one the first tab stop is taken, and a dialog with no tab stop falls
        // through to take the focus itself.
        QWidget* last = w->focusWidget();
        if (!last || last == w)
            last = FirstTabStop(w);
        if (last && last != w) {
            last->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    w->setFocus(Qt::OtherFocusReason);
}

BOOL WndToFront(HWND h)
{
    QWidget* w = WndWidget(h);
    if (!w)
        return FALSE;
    // A hidden window is left alone, yet the answer is still TRUE, since it only says that the
    // widget exists.
    if (w->isVisible())
        BringToFront(w);
    return TRUE;
}

CRect WndRect(HWND h)
{
    QWidget* w = WndWidget(h);
    return w ? ScreenRectOf(w) : CRect();
}

CRect WndClientRect(HWND h)
{
    QWidget* w = WndWidget(h);
    return w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

CPoint WndScreenToClient(HWND h, CPoint p)
{
    QWidget* w = WndWidget(h);
    return w ? PointOf(w->mapFromGlobal(QPoint(p.x, p.y))) : p;
}

CRect WndScreenToClient(HWND h, const CRect& r)
{
    // Both corners are mapped by the same offset, so the size is kept; without a widget the
    // rectangle comes back unchanged.
    CPoint a = WndScreenToClient(h, r.TopLeft()), b = WndScreenToClient(h, CPoint(r.right, r.bottom));
    return CRect(a.x, a.y, b.x, b.y);
}

CPoint WndClientToScreen(HWND h, CPoint p)
{
    QWidget* w = WndWidget(h);
    return w ? PointOf(w->mapToGlobal(QPoint(p.x, p.y))) : p;
}

void WndMove(HWND h, int x, int y, int cx, int cy, BOOL repaint)
{
    if (QWidget* w = WndWidget(h)) {
        // For a top-level window this places the area inside the frame, whereas WndRect includes
        // the frame, so a rectangle read there cannot be passed back here unadjusted.
        w->setGeometry(x, y, cx, cy);
        if (repaint)
            w->update();
    }
}

void WndCenter(HWND h)
{
    if (QWidget* w = WndWidget(h))
        CenterOnScreen(w);
}

}  // namespace platform::gui

// The record alone decides; a window counts as existing even while it has no widget.
BOOL IsWindow(HWND h) { return platform::gui::RecordOf(h) ? TRUE : FALSE; }

void MessageBeep(UINT) { QApplication::beep(); }
