/*
 * Tells whether an object is a top-level widget of Qt's class QSystemTrayIconSys, or of one
 * derived from it; null gives false.
 */
#include "platform/gui/tray_window.h"

#include <QWidget>

bool platform::gui::IsTrayIconWindow(const QObject* object)
{
    return object && object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow() &&
           object->inherits("QSystemTrayIconSys");
}
