// Dialog units to pixels for a dialog's font, as the classic dialog manager computes
// them: x = du x average character width / 4, y = du x character height / 8.
#pragma once

#include "platform/resources.h"

class QFont;
class QRect;

namespace platform {
// The units of a dialog whose template asks for this size, in the font it gets.
struct DialogBaseUnits {
    int cxChar = 0;
    int cyChar = 0;
};
DialogBaseUnits BaseUnitsFor(int pointSize);
}  // namespace platform

namespace platform::gui {
// The dialog font: the desktop's general font at the desktop's size, so dialogs grow
// with it; where the desktop names none, a sans serif at the template's size.
QFont DialogFont(const DialogTemplate& tmpl);
DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy);
}  // namespace platform::gui
