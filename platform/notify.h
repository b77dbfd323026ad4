// Notifications on the desktop, through its notification service
// (org.freedesktop.Notifications on the session bus), under the program's desktop
// entry and icon. Without a service nothing shows and nothing fails.
#pragma once

#include <string>

#include "platform/window.h"

namespace platform {

// Each slot shows at most one notification: showing the slot again replaces the one
// it shows instead of adding another. A click on it posts message to hWnd with the
// slot as wParam. Never waits for the service.
void ShowDesktopNotification(HWND hWnd, UINT message, UINT slot, const std::string& summary, const std::string& body);
void CloseDesktopNotification(UINT slot);

}  // namespace platform
