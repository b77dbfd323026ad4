// Dialog units to pixels for a dialog's font, as the classic dialog manager computes
// them: x = du x average character width / 4, y = du x character height / 8.
#pragma once

#include "platform/resources.h"

class QFont;
class QRect;

namespace platform {
// Every dialog gets the one sans-serif family, so only the size counts.
struct DialogBaseUnits {
    int cxChar = 0;
    int cyChar = 0;
};
DialogBaseUnits BaseUnitsFor(int pointSize);
}  // namespace platform

namespace platform::gui {
// The classic dialog font stands for the desktop's sans serif at the template's size.
QFont DialogFont(const DialogTemplate& tmpl);
QRect DialogUnitsToPixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy);
}  // namespace platform::gui
