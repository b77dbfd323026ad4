// Dialog units to pixels with the dialog font.
#include "platform/gui/dialog_units.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRect>
#include <QStringList>

namespace platform::gui {

QFont DialogFont(const DialogTemplate& tmpl)
{
    // Looked up once, on the first call, and then shared by all dialogs; the first installed
    // family in the list wins.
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

// Adding half the divisor rounds to the nearest pixel: with cxChar 7, 50 units give (350 + 2) / 4
// = 88 for 87.5. Width and height are rounded on their own, not from the far edge.
QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy)
{
    DialogBaseUnits u = BaseUnitsFor(tmpl.fontSize);
    auto mx = [&](int v) { return (v * u.cxChar + 2) / 4; };
    auto my = [&](int v) { return (v * u.cyChar + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
}

}  // namespace platform::gui

platform::DialogBaseUnits platform::BaseUnitsFor(int pointSize)
{
    DialogTemplate t;
    t.fontSize = pointSize;
    QFontMetrics fm(gui::DialogFont(t));
    // Average width over the alphabet, rounded, as the dialog manager measures it.
    int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so w / 26 is twice the average; adding 1 and halving rounds it:
    // 350 gives 13, then 7.
    return {(w / 26 + 1) / 2, fm.height()};
}
