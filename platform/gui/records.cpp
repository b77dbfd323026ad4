// Window records: the handle of every window, its widget, parent, id, style and
// attached object; handles are numbers never used twice.
#include <QObject>
#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gui/window_internal.h"

namespace platform::gui {
namespace {

struct Windows {
    std::unordered_map<HWND, std::unique_ptr<WindowRecord>> live;
    std::vector<HWND> order;  // creation order, for broadcasts
    std::unordered_map<const QObject*, HWND> widgetMap;
    std::uintptr_t lastHandle = 0xC0000;
};

// Made on first use and never destroyed: windows may go during static destruction.
Windows& W()
{
    static Windows* w = new Windows;
    return *w;
}

}  // namespace

WindowRecord* RecordOf(HWND h)
{
    if (!h)
        return nullptr;
    auto it = W().live.find(h);
    return it == W().live.end() ? nullptr : it->second.get();
}

HWND CreateRecord(QWidget* widget, HWND parent, int id, DWORD style, const std::string& kind)
{
    auto r = std::make_unique<WindowRecord>();
    HWND h = reinterpret_cast<HWND>(++W().lastHandle);
    r->handle = h;
    r->parent = parent;
    r->id = id;
    r->style = style;
    r->kind = kind;
    W().live.emplace(h, std::move(r));
    W().order.push_back(h);
    if (widget)
        SetRecordWidget(h, widget);
    return h;
}

void SetRecordWidget(HWND h, QWidget* widget)
{
    RecordOf(h)->widget = widget;
    MapWidget(widget, h);
    widget->setMouseTracking(true);
}

void MapWidget(QObject* child, HWND h)
{
    W().widgetMap[child] = h;
    InstallBridge(child);
    QObject::connect(child, &QObject::destroyed, [child] { W().widgetMap.erase(child); });
}

HWND HandleOf(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        auto it = W().widgetMap.find(o);
        if (it != W().widgetMap.end() && RecordOf(it->second))
            return it->second;
    }
    return nullptr;
}

void NotifyParent(HWND control, UINT code)
{
    WindowRecord* r = RecordOf(control);
    if (!r || !r->parent)
        return;
    ::SendMessage(r->parent, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(r->id), static_cast<WORD>(code))),
                  reinterpret_cast<LPARAM>(control));
}

void ForgetFont(HFONT h)
{
    for (auto& [handle, r] : W().live)
        if (r->font == h)
            r->font = nullptr;
}

void DestroyRecord(HWND h) { DestroyRecord(h, false); }

void DestroyRecord(HWND h, bool withParent)
{
    if (!RecordOf(h))
        return;
    // Children first, in creation order.
    std::vector<HWND> children;
    for (HWND c : W().order)
        if (WindowRecord* cr = RecordOf(c); cr && cr->parent == h)
            children.push_back(c);
    for (HWND c : children)
        DestroyRecord(c, true);
    if (CaptureWindow() == h)
        ReleaseCapture();
    auto node = W().live.extract(h);
    if (node.empty())
        return;  // a child's end took its parent with it
    std::unique_ptr<WindowRecord> r = std::move(node.mapped());
    std::erase(W().order, h);
    if (r->widget) {
        for (auto it = W().widgetMap.begin(); it != W().widgetMap.end();)
            it = it->second == h ? W().widgetMap.erase(it) : std::next(it);
    }
    // A child's widget goes with its parent's; one destroyed alone goes now.
    if (r->widget && r->ownsWidget && !withParent) {
        r->widget->hide();
        r->widget->deleteLater();
    }
    if (CWnd* obj = r->pWnd) {
        obj->m_hWnd = nullptr;
        obj->PostNcDestroy();
    }
}

bool IsMappedWidget(const QObject* object) { return W().widgetMap.count(object) != 0; }

HWND ChildWithId(HWND parent, int id)
{
    for (HWND c : W().order)
        if (WindowRecord* r = RecordOf(c); r && r->parent == parent && r->id == id)
            return c;
    return nullptr;
}

}  // namespace platform::gui

using namespace platform::gui;

BOOL IsWindow(HWND h) { return RecordOf(h) ? TRUE : FALSE; }

void BroadcastToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> tops;
    for (HWND h : W().order)
        if (!RecordOf(h)->parent)
            tops.push_back(h);
    for (HWND h : tops)
        if (RecordOf(h))
            ::SendMessage(h, message, wParam, lParam);
}
