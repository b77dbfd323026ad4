// A dialog's window from its template: dialog units to pixels with the dialog
// font, one control a template item, tab order and accessible names.
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>

#include "platform/gui/window_internal.h"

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

}  // namespace

QFont DialogFont(const DialogTemplate& tmpl)
{
    // The classic dialog font stands for the desktop's sans serif at the same size.
    static const QString family = [] {
        QStringList families = QFontDatabase::families();
        for (const char* f : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
            if (families.contains(QString::fromLatin1(f)))
                return QString::fromLatin1(f);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    QFont f(family);
    f.setPointSizeF(tmpl.fontSize > 0 ? tmpl.fontSize : 8);
    return f;
}

}  // namespace platform::gui

platform::DialogBaseUnits platform::BaseUnitsFor(int pointSize)
{
    DialogTemplate t;
    t.fontSize = pointSize;
    QFontMetrics fm(gui::DialogFont(t));
    // Average width over the alphabet, rounded, as the dialog manager measures it.
    int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(w / 26 + 1) / 2, fm.height()};
}

namespace platform::gui {

QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy)
{
    DialogBaseUnits u = BaseUnitsFor(tmpl.fontSize);
    auto mx = [&](int v) { return (v * u.cxChar + 2) / 4; };
    auto my = [&](int v) { return (v * u.cyChar + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
}

HWND BuildDialogWindow(CDialog* dialog, const DialogTemplate& tmpl, QWidget* parentWidget)
{
    bool child = (tmpl.style & WS_CHILD) != 0 && parentWidget;
    HWND self = CreateRecord(nullptr, child ? HandleOf(parentWidget) : nullptr, 0, tmpl.style, child ? "page" : "dialog");
    RecordOf(self)->exStyle = tmpl.exStyle;
    QWidget* w;
    if (child) {
        w = new QWidget(parentWidget);
    } else {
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
    if (child)
        w->resize(size.size());
    else
        w->setFixedSize(size.size());
    dialog->m_hWnd = self;
    RecordOf(self)->pWnd = dialog;
    SetRecordWidget(self, w);
    // Every control starts with the dialog's font, as the dialog manager hands it out.
    QFont qf = DialogFont(tmpl);
    LOGFONT lf;
    lf.lfFaceName = qf.family().toStdString();
    lf.pointSize = qf.pointSizeF();
    dialog->m_pTemplateFont = std::make_unique<CFont>();
    dialog->m_pTemplateFont->CreateFontIndirect(&lf);
    HFONT dialogFont = dialog->m_pTemplateFont->GetSafeHandle();
    RecordOf(self)->font = dialogFont;

    QWidget* previousTab = nullptr;
    QWidget* lastLabel = nullptr;
    int staticIndex = 0;
    for (const DialogItemTemplate& item : tmpl.items) {
        HWND c = CreateRecord(nullptr, self, item.id, item.style, item.kind);
        RecordOf(c)->exStyle = item.exStyle;
        QWidget* cw = MakeControl(item, w, c);
        if (!cw) {
            // A kind nobody provides: an empty placeholder keeps the layout.
            cw = new QWidget(w);
        }
        SetRecordWidget(c, cw);
        RecordOf(c)->font = dialogFont;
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
    return self;
}

}  // namespace platform::gui
