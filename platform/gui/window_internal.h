// Inside the window layer: the record behind each handle, and the hooks through
// which control kinds (combo box, animation, ...) plug into dialog creation.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/resources.h"
#include "platform/wnd.h"

// What a handle stands for. A handle is a number that is never reused within the
// process, so one kept past its window's end finds nothing, never a newer window.
struct WindowRecord {
    HWND handle = nullptr;
    QPointer<QWidget> widget;
    CWnd* pWnd = nullptr;          // the attached object
    std::unique_ptr<CWnd> plain;   // stands in when nothing is attached
    HWND parent = nullptr;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string kind;              // "frame", "dialog", "static", "edit", "button", ...
    bool ownsWidget = true;
    HFONT font = nullptr;          // last font set through WM_SETFONT / SetFont
};

struct HICON__ {
    QIcon icon;
    bool cursor = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
};

struct HFONT__ {
    HFONT__(const QFont& f, CFont* o) : font(f), owner(o) { ++live; }
    ~HFONT__() { --live; }
    HFONT__(const HFONT__&) = delete;
    HFONT__& operator=(const HFONT__&) = delete;
    QFont font;
    CFont* owner;  // the object that made it, which deletes it
    static inline std::size_t live = 0;
};

namespace platform::gui {

// A control's accessible name from its label's text: without the mnemonic's "&" and
// a closing ":".
QString StripMnemonic(QString t);
// The property of a static text that holds the object name of the control it names.
constexpr const char* kLabelFor = "wendlowLabelFor";
// The record of a live window; null for a window that has gone (or never was).
WindowRecord* RecordOf(HWND h);
// The object attached to a live window, and a window object's record (null when gone).
inline CWnd* Target(HWND h)
{
    WindowRecord* r = RecordOf(h);
    return r ? r->pWnd : nullptr;
}
inline WindowRecord* Rec(const CWnd* w) { return RecordOf(w->m_hWnd); }
// True while the object (a widget or a sub-widget routed to a handle) has a record.
bool IsMappedWidget(const QObject* object);
// The first child of parent, in creation order, with that id.
HWND ChildWithId(HWND parent, int id);

// The event bridge: installed on every widget that gets a record.
void InstallBridge(QObject* object);
// Called by the default processing of an input message: the toolkit's own handling
// runs once the dispatch returns.
void LetToolkitHandle();
// The window holding the mouse capture, or null.
HWND CaptureWindow();

// Makes a record for a widget (or for one still to be made: widget may be null).
HWND CreateRecord(QWidget* widget, HWND parent, int id, DWORD style, const std::string& kind);
void SetRecordWidget(HWND h, QWidget* widget);
// The record of a widget, or of the nearest ancestor that has one.
HWND HandleOf(const QObject* object);
// Routes a sub-widget's events to the handle (the edit field inside a combo box).
void MapWidget(QObject* child, HWND h);
// Sends WM_COMMAND with the control's id and the code to its parent.
void NotifyParent(HWND control, UINT code);
// Windows that use the font forget it (it is being deleted).
void ForgetFont(HFONT h);
// Destroys the record and its children's records; objects are detached.
void DestroyRecord(HWND h);
void DestroyRecord(HWND h, bool withParent);

// Creates the widget for one template item. The record exists already (self).
using ControlFactory = std::function<QWidget*(const DialogItemTemplate& item, QWidget* parent, HWND self)>;
void RegisterControlKind(const std::string& kind, ControlFactory factory);
// The widget for a template item from the factory of its kind; null for a kind nobody
// provides.
QWidget* MakeControl(const DialogItemTemplate& item, QWidget* parent, HWND self);

// Builds a dialog's window from its template; as a top-level dialog, or as a child
// widget of parentWidget (pages of a property sheet).
HWND BuildDialogWindow(CDialog* dialog, const DialogTemplate& tmpl, QWidget* parentWidget);
QFont DialogFont(const DialogTemplate& tmpl);
QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy);

// Text of a control as the framework gives it (multi-line edits with CR LF).
std::string WidgetText(const QWidget* w);
void SetWidgetText(QWidget* w, const std::string& text);

QIcon IconOf(HICON h);
QFont FontOf(const CFont* f);

// The window Qt makes for a tray icon docked in an XEmbed tray. Qt's class for it is
// private, so its name is known here only; a test fails when Qt has no such window.
bool IsTrayIconWindow(const QObject* object);

// The wait: TRUE while a blocking call pumps events (input is then dropped).
bool InRepaintOnlyWait();

// Posted messages run from the event loop, never inside a wait.
void PostToQueue(const MSG& msg);
// A task of the layer's own, queued with the posted messages (never run inside a wait).
void PostTask(std::function<void()> task);

// The combo box's kind.
void RegisterComboBoxKind();
// The animation control's kind and its default message processing.
void RegisterAnimateKind();
bool AnimateDefault(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Ends the application's message loop if it runs.
void QuitMainLoop();
// Gives the application object its wait cursor and main-window closing.
void InstallAppWindowHooks();

// Raises and activates a shown window (the offscreen platform cannot raise).
void BringToFront(QWidget* w);

// Qt key to virtual-key code.
UINT VirtualKeyOf(int qtKey, const QString& text);

}  // namespace platform::gui
