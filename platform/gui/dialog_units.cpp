// Dialog units to pixels with the dialog font.
#include "platform/gui/dialog_units.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRect>
#include <QStringList>

namespace platform::gui {

namespace {
// What Qt gives when no desktop setting names a font (no platform theme, or one
// that keeps Qt's own): the dialogs then keep the template's size in a sans serif.
bool IsQtsOwnDefault(const QFont& f)
{
    return f.family() == QLatin1String("Sans Serif") && f.pointSizeF() == 9;
}
}  // namespace

QFont DialogFont(const DialogTemplate& tmpl)
{
    QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!IsQtsOwnDefault(general) && (general.pointSizeF() > 0 || general.pixelSize() > 0))
        return general;  // the desktop's face at the desktop's size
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

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics fm(font);
    // Average width over the alphabet, as the dialog manager measures it, but rounded
    // up: rounded to the nearest, a larger font's boxes would fall up to half a pixel
    // a character behind its text, and a label that fits at 8 pt would wrap at 9.
    // At 8 pt both give the same.
    int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(w + 51) / 52, fm.height()};
}

QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy)
{
    DialogBaseUnits u = BaseUnitsOf(DialogFont(tmpl));
    auto mx = [&](int v) { return (v * u.cxChar + 2) / 4; };
    auto my = [&](int v) { return (v * u.cyChar + 4) / 8; };
    return QRect(mx(x), my(y), mx(cx), my(cy));
}

}  // namespace platform::gui

platform::DialogBaseUnits platform::BaseUnitsFor(int pointSize)
{
    DialogTemplate t;
    t.fontSize = pointSize;
    return gui::BaseUnitsOf(gui::DialogFont(t));
}
