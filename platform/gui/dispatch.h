// Dispatch: the messages being handled on this thread, and the default processing a
// message gets when no handler takes it.
#pragma once

#include "platform/window_types.h"

namespace platform::gui {

// Marks a message as being handled for its lifetime. The marks live outside the
// window objects because a handler may destroy the window it was sent to.
class CurrentMessage {
public:
    explicit CurrentMessage(const MSG& msg);
    ~CurrentMessage();
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;
};
// The innermost message being handled on this thread, or null.
const MSG* InnermostMessage();

// The default processing of an input message lets the toolkit's own handling run
// once the dispatch returns: the event bridge clears the mark, dispatches, reads it.
void LetToolkitHandle();
void ClearToolkitTurn();
bool ToolkitTurn();

// What a window does with a message nobody handled (text, fonts, icons, hit tests,
// input passed on to the toolkit, a control kind's own messages).
LRESULT DefaultProcessing(HWND h, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::gui
