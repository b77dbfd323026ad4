// The windowed layer's part of the event loop: posted messages and tasks, the
// repaint-only wait, real message boxes.
#pragma once

#include <functional>

namespace platform::gui {

// TRUE while a blocking call pumps events (input is then dropped).
bool InRepaintOnlyWait();
// Runs from the event loop, in the order posted, never inside a wait.
void PostTask(std::function<void()> task);
// Installs the repaint-only wait, its input dropper and the message boxes.
void InstallWaitLoop();

}  // namespace platform::gui
