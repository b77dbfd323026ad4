// Control kinds: the factory of each kind's widget and its default processing.
#include "platform/gui/control_kinds.h"

#include <map>

namespace platform::gui {
namespace {

struct Kind {
    ControlFactory factory;
    KindDefault defaultProc = nullptr;
};

std::map<std::string, Kind>& Kinds()
{
    // Built at the first call, so the map exists however early a kind is registered.
    static std::map<std::string, Kind> kinds;
    return kinds;
}

}  // namespace

void RegisterControlKind(const std::string& kind, ControlFactory factory, KindDefault defaultProc)
{
    // Registering a kind again replaces its factory and its default processing together.
    Kinds()[kind] = {std::move(factory), defaultProc};
}

QWidget* MakeControl(const DialogItemTemplate& item, QWidget* parent, HWND self)
{
    auto it = Kinds().find(item.kind);
    // The factory is tested too, since calling an empty std::function throws.
    return it != Kinds().end() && it->second.factory ? it->second.factory(item, parent, self) : nullptr;
}

bool KindDefaultProcessing(const std::string& kind, QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam,
                           LRESULT* result)
{
    auto it = Kinds().find(kind);
    // A kind without default processing gives false and leaves the result untouched.
    return it != Kinds().end() && it->second.defaultProc && it->second.defaultProc(widget, message, wParam, lParam, result);
}

}  // namespace platform::gui
