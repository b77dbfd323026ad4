// Files dropped on a window: a window that accepts them gets WM_DROPFILES with the
// drop in wParam, read with DragQueryFile while the message is handled.
#pragma once

#include <string>

#include "platform/window_types.h"

constexpr UINT WM_DROPFILES = 0x0233;

struct DropFiles;
using HDROP = DropFiles*;

// Lets files be dropped anywhere on the window and its controls (a text field then
// takes no dropped file as text), or no longer.
void DragAcceptFiles(HWND hWnd, BOOL bAccept);
// The path of dropped file iFile; iFile 0xFFFFFFFF: how many there are.
UINT DragQueryFile(HDROP hDrop, UINT iFile, std::string& path);
