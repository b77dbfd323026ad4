#include "platform/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "platform/window.h"

namespace platform {

namespace {

constexpr const char* kLinkRole = "wendlowLink";

// A static text marked as a link gets the link role; its name and the rest are the
// widget's own.
QAccessibleInterface* LinkFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType() || !object->property(kLinkRole).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Link);
}

}  // namespace

void SetAccessibleLink(CWnd& wnd)
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(LinkFactory);
        installed = true;
    }
    QWidget* w = wnd.GetWidget();
    if (!w)
        return;
    w->setProperty(kLinkRole, true);
    // One made for it as plain text before it became a link gives way.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w); made && made->role() != QAccessible::Link)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace platform
