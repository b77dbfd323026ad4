// A dialog's window from its template: dialog units to pixels with the dialog
// font, one control a template item, tab order and accessible names.
#include "platform/gui/dialog_builder.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QLabel>

#include "platform/animate.h"
#include "platform/combobox.h"
#include "platform/controls.h"
#include "platform/listctrl.h"
#include "platform/listbox.h"
#include "platform/gui/control_kinds.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/event_bridge.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/records.h"
#include "platform/gui/widget_text.h"

namespace platform::gui {
namespace {

// The top-level window of a dialog: keys and the close box go to the dialog's object.
class DialogWidget : public QDialog {
public:
    explicit DialogWidget(HWND self) : m_self(self) {}
    HWND m_self;

protected:
    void reject() override { ::SendMessage(m_self, WM_COMMAND, IDCANCEL, 0); }
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        ::SendMessage(m_self, WM_CLOSE, 0, 0);
    }
};

// A label beside its field (to its left, on the same row) sits on the field's middle
// line, whatever height the toolkit gives the field at this font; its mnemonic moves
// the focus to the field.
void PlaceLabels(QWidget* dialog)
{
    for (auto* label : dialog->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        QString named = label->property(kLabelFor).toString();
        QWidget* field = named.isEmpty() ? nullptr : dialog->findChild<QWidget*>(named, Qt::FindDirectChildrenOnly);
        if (!field)
            continue;
        label->setBuddy(field);
        QRect l = label->geometry(), f = field->geometry();
        int line = label->fontMetrics().height();
        if (l.right() >= f.left() || l.bottom() < f.top() || l.top() > f.bottom() || l.height() > 2 * line)
            continue;
        l.moveTop(f.top() + (f.height() - line) / 2);
        label->setGeometry(l);
    }
}

void RegisterControlKinds()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicControlKinds();
    RegisterComboBoxKind();
    RegisterAnimateKind();
    RegisterListViewKind();
    RegisterListBoxKind();
}

}  // namespace

HWND CreateDialogWindow(const DialogTemplate& tmpl, QWidget* parentWidget, CCmdTarget* object)
{
    bool child = (tmpl.style & WS_CHILD) != 0 && parentWidget;
    HWND self = CreateRecord(child ? HandleOf(parentWidget) : nullptr, 0, tmpl.style, child ? "page" : "dialog");
    RecordOf(self)->exStyle = tmpl.exStyle;
    QWidget* w;
    if (child) {
        w = new QWidget(parentWidget);
    } else {
        UseProgramIcon();
        auto* d = new DialogWidget(self);
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (tmpl.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (tmpl.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if ((tmpl.style & DS_SYSMODAL) || (tmpl.exStyle & WS_EX_TOPMOST))
            flags |= Qt::WindowStaysOnTopHint;
        d->setWindowFlags(flags);
        d->setModal(false);
        w = d;
    }
    w->setObjectName(QStringLiteral("dialog%1").arg(tmpl.id));
    w->setWindowTitle(QString::fromStdString(tmpl.caption));
    w->setAccessibleName(QString::fromStdString(tmpl.caption));
    w->setFont(DialogFont(tmpl));
    QRect size = DialogUnitsToPixels(tmpl, 0, 0, tmpl.cx, tmpl.cy);
    if (child) {
        w->resize(size.size());
    } else if (tmpl.style & WS_THICKFRAME) {
        // A sizing border: the template's size is the least it may have.
        w->setMinimumSize(size.size());
        w->resize(size.size());
    } else {
        w->setFixedSize(size.size());
    }
    RecordOf(self)->pWnd = object;
    AttachWidget(self, w);
    return self;
}

std::unique_ptr<CFont> MakeTemplateFont(const DialogTemplate& tmpl)
{
    QFont qf = DialogFont(tmpl);
    LOGFONT lf;
    lf.lfFaceName = qf.family().toStdString();
    lf.pointSize = qf.pointSizeF();
    auto font = std::make_unique<CFont>();
    font->CreateFontIndirect(&lf);
    return font;
}

void AddDialogControls(HWND self, const DialogTemplate& tmpl, HFONT dialogFont)
{
    RegisterControlKinds();
    QWidget* w = RecordOf(self)->widget;
    SetWindowFont(self, dialogFont);
    QWidget* previousTab = nullptr;
    QWidget* lastLabel = nullptr;
    int staticIndex = 0;
    for (const DialogItemTemplate& item : tmpl.items) {
        HWND c = CreateRecord(self, item.id, item.style, item.kind);
        RecordOf(c)->exStyle = item.exStyle;
        QWidget* cw = MakeControl(item, w, c);
        if (!cw) {
            // A kind nobody provides: an empty placeholder keeps the layout.
            cw = new QWidget(w);
        }
        AttachWidget(c, cw);
        SetWindowFont(c, dialogFont);
        cw->setObjectName(item.id >= 0 ? QString::number(item.id) : QStringLiteral("static%1").arg(staticIndex++));
        // A button names itself; a static text names the one control after it (a
        // hidden one names a control that shows no label), and that name follows it.
        if (item.kind == "button" || item.kind == "static")
            cw->setAccessibleName(StripMnemonic(QString::fromStdString(item.text)));
        if (item.kind == "static") {
            lastLabel = cw;
        } else if (item.kind == "button") {
            lastLabel = nullptr;
        } else if (item.kind != "icon" && lastLabel) {
            cw->setAccessibleName(lastLabel->accessibleName());
            lastLabel->setProperty(kLabelFor, cw->objectName());
            lastLabel = nullptr;
        }
        cw->setGeometry(DialogUnitsToPixels(tmpl, item.x, item.y, item.cx, item.cy));
        if (item.kind == "icon")
            cw->resize(32, 32);
        cw->setEnabled(!(item.style & WS_DISABLED));
        // A static text takes the focus only when it asks to (a link does).
        if ((item.kind != "static" && item.kind != "icon") || (item.kind == "static" && (item.style & WS_TABSTOP))) {
            if (item.style & WS_TABSTOP) {
                cw->setFocusPolicy(Qt::StrongFocus);
                if (previousTab)
                    QWidget::setTabOrder(previousTab, cw);
                previousTab = cw;
            } else if (cw->focusPolicy() != Qt::NoFocus) {
                cw->setFocusPolicy(Qt::ClickFocus);
            }
        }
        cw->setVisible(item.style & WS_VISIBLE);
    }
    PlaceLabels(w);
}

}  // namespace platform::gui
