// While a blocking call waits, input to the program's windows is dropped. One window
// may still be given up meanwhile: Escape in it, its close box, or a click on its
// IDCANCEL button calls onCancel (the input itself is still dropped), so that a long
// send can be stopped instead of sitting out its time-out.
#pragma once

#include <functional>

#include "platform/window_types.h"

// Null onCancel (or hWnd): no window is.
void SetCancelWhileWaiting(HWND hWnd, std::function<void()> onCancel);
