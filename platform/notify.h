// Notifications on the desktop, through its notification service
// (org.freedesktop.Notifications on the session bus), under the program's desktop
// entry and icon. Without a service nothing shows and nothing fails.
#pragma once

#include <functional>
#include <string>

#include "platform/window.h"

namespace platform {

// Each slot shows at most one notification: showing the slot again replaces the one
// it shows instead of adding another. A click on it posts message to hWnd with the
// slot as wParam. Never waits for the service.
void ShowDesktopNotification(HWND hWnd, UINT message, UINT slot, const std::string& summary, const std::string& body);
void CloseDesktopNotification(UINT slot);

// A stand-in notification service: while set, every request goes to it instead
// (close: the slot's notification is taken away; summary and body are then empty).
using DesktopNotificationHandler =
    std::function<void(UINT slot, const std::string& summary, const std::string& body, bool close)>;
void SetDesktopNotificationHandler(DesktopNotificationHandler handler);

}  // namespace platform
