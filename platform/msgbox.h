// Message boxes. In console mode (no display) the text goes to standard error,
// exactly as the box would show it, and the call returns IDOK.
#pragma once

#include <string>

#include "platform/types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
// The second button (No, Cancel) is the default one, which Enter presses.
constexpr UINT MB_DEFBUTTON2 = 0x100;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Caption: the application title. Without an icon in nType the warning icon is shown.
int AfxMessageBox(const std::string& text, UINT nType = MB_OK, UINT nIDHelp = 0);

namespace platform {
// The windowed layer installs the real box; until then (and in console mode) boxes
// are written to standard error.
using MessageBoxHandler = int (*)(const std::string& text, UINT nType);
void SetMessageBoxHandler(MessageBoxHandler handler);
}  // namespace platform
