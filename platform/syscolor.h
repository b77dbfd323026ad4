// The desktop's colours (its palette), by the system colour indexes.
#pragma once

#include "platform/types.h"

constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;   // the background of dialogs
constexpr int COLOR_HOTLIGHT = 26;  // links
// Ours, past the classic indexes: the palette's colour for a visited link.
constexpr int COLOR_LINKVISITED = 0x100;

COLORREF GetSysColor(int nIndex);
