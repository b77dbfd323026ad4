// Dispatch: the per-thread stack of messages being handled, and the default
// processing of a message by its window's record and widget.
#include "platform/gui/dispatch.h"

#include <QWidget>
#include <vector>

#include "platform/cmdtarget.h"
#include "platform/gdi.h"
#include "platform/gui/control_kinds.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/records.h"
#include "platform/gui/widget_text.h"

namespace platform::gui {
namespace {

std::vector<MSG>& CurrentMessages()
{
    thread_local std::vector<MSG> stack;
    return stack;
}

// Set by the default processing of an input message: the toolkit's own handling runs.
bool g_passToToolkit = false;

}  // namespace

CurrentMessage::CurrentMessage(const MSG& msg) { CurrentMessages().push_back(msg); }
CurrentMessage::~CurrentMessage() { CurrentMessages().pop_back(); }

const MSG* InnermostMessage()
{
    const std::vector<MSG>& stack = CurrentMessages();
    return stack.empty() ? nullptr : &stack.back();
}

void LetToolkitHandle() { g_passToToolkit = true; }
void ClearToolkitTurn() { g_passToToolkit = false; }
bool ToolkitTurn() { return g_passToToolkit; }

LRESULT DefaultProcessing(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* r = RecordOf(h);
    QWidget* w = r ? r->widget.data() : nullptr;
    switch (message) {
    case WM_SETTEXT:
        SetWidgetText(w, lParam ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    case WM_KEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // Not handled here: the toolkit's own handling runs.
        LetToolkitHandle();
        return 0;
    case WM_NCHITTEST:
        return (r && (r->kind == "static" || r->kind == "icon")) ? -1 /* transparent */ : HTCLIENT;
    case WM_SETFONT: {
        auto f = reinterpret_cast<HFONT>(wParam);
        if (r)
            SetWindowFont(h, f);
        if (w && f) {
            w->setFont(f->font);
            if (lParam)
                w->update();
        }
        return 0;
    }
    case WM_GETFONT:
        return r ? reinterpret_cast<LRESULT>(WindowFont(h)) : 0;
    case WM_SETICON:
        if (w && lParam)
            w->setWindowIcon(IconOf(reinterpret_cast<HICON>(lParam)));
        return 0;
    default: {
        LRESULT result = 0;
        if (r && KindDefaultProcessing(r->kind, w, message, wParam, lParam, &result))
            return result;
        return 0;
    }
    }
}

}  // namespace platform::gui
