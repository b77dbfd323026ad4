// The record behind every window handle: its widget, parent, id, style, kind and the
// object attached to it. A handle is a number never reused within the process, so
// one kept past its window's end finds nothing, never a newer window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/cmdtarget.h"
#include "platform/window_types.h"

namespace platform::gui {

struct WindowRecord {
    QPointer<QWidget> widget;
    CCmdTarget* pWnd = nullptr;           // the attached object (a CWnd)
    std::unique_ptr<CCmdTarget> plain;    // stands in when nothing is attached
    HWND parent = nullptr;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string kind;                     // "frame", "dialog", "static", "edit", "button", ...
};

// The record of a live window; null for a window that has gone (or never was).
WindowRecord* RecordOf(HWND h);
// Makes a record; its widget comes later (SetRecordWidget).
HWND CreateRecord(HWND parent, int id, DWORD style, const std::string& kind);
void SetRecordWidget(HWND h, QWidget* widget);
// Routes an object's events to the handle (a window's widget, or a sub-widget such as
// the edit field inside a combo box).
void MapObject(const QObject* object, HWND h);
// The record of a widget, or of the nearest ancestor that has one.
HWND HandleOf(const QObject* object);
// True while the object (a widget or a sub-widget routed to a handle) has a record.
bool IsMappedWidget(const QObject* object);
// The first child of parent, in creation order, with that id.
HWND ChildWithId(HWND parent, int id);
// Windows without a parent, in creation order.
std::vector<HWND> TopLevelWindows();

// Called for every record that goes, children first, once it is gone: with the object
// that was attached, or null.
using RecordGone = void (*)(HWND h, CCmdTarget* detached);
// Destroys the record and its children's records; a widget destroyed alone goes with
// it (a child's widget goes with its parent's).
void DestroyRecord(HWND h, RecordGone gone);

}  // namespace platform::gui
