// The dialog builder: a dialog's window from its template, in dialog units of the
// template's font, one control a template item, with tab order and accessible names.
#pragma once

#include <memory>

#include "platform/cmdtarget.h"
#include "platform/gdi.h"
#include "platform/resources.h"

class QWidget;

namespace platform::gui {

// The dialog's own window, attached to object: a top-level dialog, or a child widget
// of parentWidget (the pages of a property sheet).
HWND CreateDialogWindow(const DialogTemplate& tmpl, QWidget* parentWidget, CCmdTarget* object);
// The font every control of the dialog starts with, as the dialog manager hands it out.
std::unique_ptr<CFont> MakeTemplateFont(const DialogTemplate& tmpl);
// The template's controls in the dialog's window.
void AddDialogControls(HWND dialog, const DialogTemplate& tmpl, HFONT font);

}  // namespace platform::gui
