// Changes in a folder (a file added, renamed or removed), told by the kernel
// (inotify) rather than found by looking again and again.
#pragma once

#include <string>

#include "platform/window.h"

namespace platform {

// Posts message to hWnd after the folder's entries change; several changes close
// together make one message. A folder not there yet is watched for from its parent
// (made when missing); the folder itself is never made here. FALSE when it cannot
// be watched.
BOOL WatchFolder(HWND hWnd, UINT message, const std::string& path);

}  // namespace platform
