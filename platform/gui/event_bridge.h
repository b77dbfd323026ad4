// The event bridge: toolkit events of every widget with a record become the classic
// messages, offered to PreTranslateMessage up the parents, then to the window's object.
#pragma once

#include <QString>

#include "platform/window_types.h"

class QObject;
class QWidget;

namespace platform::gui {

// Gives the record its widget; the widget's events become the window's messages.
void AttachWidget(HWND h, QWidget* widget);
// Routes a sub-widget's events to the handle (the edit field inside a combo box).
void MapWidget(QObject* child, HWND h);
// Qt key to virtual-key code.
UINT VirtualKeyOf(int qtKey, const QString& text);

}  // namespace platform::gui
