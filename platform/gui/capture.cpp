// The mouse capture.
#include "platform/gui/capture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace {
HWND g_capture = nullptr;
QPointer<QWidget> g_captureWidget;
}  // namespace

HWND platform::gui::CaptureWindow() { return g_capture; }

void platform::gui::TakeCapture(HWND h, QWidget* widget)
{
    if (g_capture && g_capture != h)
        ReleaseCapture();
    if (!widget)
        return;
    g_capture = h;
    g_captureWidget = widget;
    // The offscreen platform has no pointer to grab; the capture is still kept here.
    if (widget->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget->grabMouse();
}

BOOL ReleaseCapture()
{
    if (!g_capture)
        return FALSE;
    g_capture = nullptr;
    if (g_captureWidget && QWidget::mouseGrabber() == g_captureWidget)
        g_captureWidget->releaseMouse();
    g_captureWidget = nullptr;
    return TRUE;
}
