// Control kinds: how the widget for a dialog template's item is made, and the
// default processing of the messages a kind answers itself (the animation's ACM_*).
#pragma once

#include <functional>
#include <string>

#include "platform/resources.h"
#include "platform/window_types.h"

class QWidget;

namespace platform::gui {

// Makes the widget for one template item. The record exists already (self).
using ControlFactory = std::function<QWidget*(const DialogItemTemplate& item, QWidget* parent, HWND self)>;
// Answers a message nobody handled; false when the kind has nothing to do with it.
using KindDefault = bool (*)(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

void RegisterControlKind(const std::string& kind, ControlFactory factory, KindDefault defaultProc = nullptr);
// The widget for a template item from the factory of its kind; null for a kind nobody
// provides.
QWidget* MakeControl(const DialogItemTemplate& item, QWidget* parent, HWND self);
// The default processing of the kind's own messages.
bool KindDefaultProcessing(const std::string& kind, QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam,
                           LRESULT* result);

}  // namespace platform::gui
