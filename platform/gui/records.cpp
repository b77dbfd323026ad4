// Window records: the handle of every window, its widget, parent, id, style and
// attached object; handles are numbers never used twice.
#include "platform/gui/records.h"

#include <QObject>
#include <unordered_map>

namespace platform::gui {
namespace {

// live and order hold the same handles: CreateRecord adds to both and Destroy takes from both.
// TopLevelWindows relies on this when it uses each record without a null test.
struct Windows {
    std::unordered_map<HWND, std::unique_ptr<WindowRecord>> live;
    std::vector<HWND> order;  // creation order, for broadcasts
    std::unordered_map<const QObject*, HWND> widgetMap;
    // Raised before use, so the first handle is 0xC0001, and zero stays free to mean no window.
    std::uintptr_t lastHandle = 0xC0000;
};

// Made on first use and never destroyed: windows may go during static destruction.
Windows& W()
{
    static Windows* w = new Windows;
    return *w;
}

void Destroy(HWND h, bool withParent, RecordGone gone)
{
    if (!RecordOf(h))
        return;
    // Children first, in creation order.
    std::vector<HWND> children;
    // The handles are copied out first, because each recursive call erases from order and would
    // upset a loop still running over it.
    for (HWND c : W().order)
        if (WindowRecord* cr = RecordOf(c); cr && cr->parent == h)
            children.push_back(c);
    for (HWND c : children)
        Destroy(c, true, gone);
    // Taken out before gone is called, so the callback already finds no record for h, while r
    // keeps the object alive until this function returns.
    auto node = W().live.extract(h);
    if (node.empty())
        return;  // a child's end took its parent with it
    std::unique_ptr<WindowRecord> r = std::move(node.mapped());
    std::erase(W().order, h);
    if (r->widget) {
        // MapObject can route several objects to one handle, so the whole map is searched by
        // value.
        for (auto it = W().widgetMap.begin(); it != W().widgetMap.end();)
            it = it->second == h ? W().widgetMap.erase(it) : std::next(it);
    }
    if (r->widget && !withParent) {
        // Hidden at once, but deleted only from the event loop, so a widget can be closed from
        // within its own event handler.
        r->widget->hide();
        r->widget->deleteLater();
    }
    gone(h, r->pWnd);
}

}  // namespace

WindowRecord* RecordOf(HWND h)
{
    if (!h)
        return nullptr;
    auto it = W().live.find(h);
    return it == W().live.end() ? nullptr : it->second.get();
}

HWND CreateRecord(HWND parent, int id, DWORD style, const std::string& kind)
{
    auto r = std::make_unique<WindowRecord>();
    HWND h = reinterpret_cast<HWND>(++W().lastHandle);
    r->parent = parent;
    r->id = id;
    r->style = style;
    r->kind = kind;
    W().live.emplace(h, std::move(r));
    W().order.push_back(h);
    return h;
}

void SetRecordWidget(HWND h, QWidget* widget)
{
    // The handle must still be live here.
    RecordOf(h)->widget = widget;
    MapObject(widget, h);
}

void MapObject(const QObject* object, HWND h)
{
    W().widgetMap[object] = h;
    // The lambda uses the address only as a key, since the object is already being destroyed when
    // it runs.
    QObject::connect(object, &QObject::destroyed, [object] { W().widgetMap.erase(object); });
}

HWND HandleOf(const QObject* object)
{
    // An entry whose record has gone does not end the walk; the parents are still tried.
    for (const QObject* o = object; o; o = o->parent()) {
        auto it = W().widgetMap.find(o);
        if (it != W().widgetMap.end() && RecordOf(it->second))
            return it->second;
    }
    return nullptr;
}

// Looks at the object alone, not at its ancestors as HandleOf does.
bool IsMappedWidget(const QObject* object) { return W().widgetMap.count(object) != 0; }

HWND ChildWithId(HWND parent, int id)
{
    // A null parent matches top-level windows.
    for (HWND c : W().order)
        if (WindowRecord* r = RecordOf(c); r && r->parent == parent && r->id == id)
            return c;
    return nullptr;
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> tops;
    for (HWND h : W().order)
        if (!RecordOf(h)->parent)
            tops.push_back(h);
    return tops;
}

void DestroyRecord(HWND h, RecordGone gone) { Destroy(h, false, gone); }

}  // namespace platform::gui
