// The animation control: plays a clip from res/ by itself, on a timer of its own,
// so it keeps moving while the program waits inside a blocking call.
#pragma once

#include "platform/window.h"

constexpr UINT ACM_OPEN = WM_USER + 100;
constexpr UINT ACM_PLAY = WM_USER + 101;
constexpr UINT ACM_STOP = WM_USER + 102;

class CAnimateCtrl : public CWnd {
public:
    // Clip resource number; 0 closes the clip.
    BOOL Open(UINT nID) { return static_cast<BOOL>(SendMessage(ACM_OPEN, 0, static_cast<LPARAM>(nID))); }
    BOOL Close() { return Open(0); }
    // Frames from..to (-1: the last), repeated nRep times (-1: without end).
    BOOL Play(UINT nFrom, UINT nTo, UINT nRep)
    {
        return static_cast<BOOL>(SendMessage(ACM_PLAY, static_cast<WPARAM>(nRep), static_cast<LPARAM>(MAKELONG(static_cast<WORD>(nFrom), static_cast<WORD>(nTo)))));
    }
    BOOL Stop() { return static_cast<BOOL>(SendMessage(ACM_STOP)); }
};

namespace platform {
// For tests: the frame the control shows now, or -1 when no clip is open.
int AnimationCurrentFrame(CWnd* pCtrl);
}  // namespace platform

namespace platform::gui {
// The animation control's kind for dialog templates, with its own messages.
void RegisterAnimateKind();
}  // namespace platform::gui
