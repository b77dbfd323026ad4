// The desktop's notification area: icons with a tooltip whose mouse actions come
// back to a window as its callback message (wParam = icon identifier, lParam = the
// mouse message).
//
// Both kinds of Linux tray host are served: XEmbed system trays and
// StatusNotifierItem hosts. A host that appears anew (restarted, or started after
// us) makes the layer broadcast the registered "TaskbarCreated" message to the
// program's top-level windows, so that their icons can put themselves back.
#pragma once

#include <functional>

#include "platform/window.h"

class CMenu;

struct NOTIFYICONDATA {
    DWORD cbSize = 0;
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    char szTip[64] = {};
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;

// The record size callers put in cbSize: that of the record's first version.
constexpr DWORD NOTIFYICONDATA_V1_SIZE = 88;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONUP = 0x0208;

// NIM_ADD shows the icon named by hWnd and uID; it fails when that icon is there
// already, or when no tray host is there and none appears within a short grace
// period (panels often start after the programs of a session). NIM_MODIFY changes
// what uFlags names (icon, tooltip, callback) of an icon shown. NIM_DELETE removes
// it.
BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATA lpData);

namespace platform {

// The icon's menu for hosts that draw it themselves (StatusNotifierItem hosts read it
// over DBusMenu): a copy of the popup's items, in order, with their & mnemonics,
// enabled states and default item. Choosing one posts WM_COMMAND with its id to the
// icon's window, as TrackPopupMenu does. Given before NIM_ADD, it goes with the
// icon from its first showing (hosts read the menu when the item registers); given
// later, it replaces the menu of the icon shown. The copy lasts as long as the
// window: an icon put back after a host restart keeps it.
BOOL SetNotifyIconMenu(HWND hWnd, UINT uID, const CMenu& popup);

// The length of the grace period an add request waits for a tray host. Tests make
// it shorter, in the process or through WENDLOW_TRAY_GRACE_MS (milliseconds, at most
// the default); -1 gives back the default.
constexpr int TRAY_HOST_GRACE_MS = 10000;
int TrayHostGraceMs();
void SetTrayHostGraceForTesting(int ms);

// When the icon is only a courtesy (a command-line send), an add request without a
// tray host succeeds at once; the icon shows if a host appears later.
void SetTrayHostOptional(bool optional);

// A stand-in notification area: while set, every request goes to it instead of the
// desktop, and its answer is the request's result.
using NotifyIconHandler = std::function<BOOL(DWORD dwMessage, const NOTIFYICONDATA& data)>;
void SetNotifyIconHandler(NotifyIconHandler handler);

}  // namespace platform
