// A control's text as the framework gives it and takes it, and the accessible
// names that follow its label.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace platform::gui {

// Multi-line edits give their lines with CR LF; a label's text keeps its "&".
std::string WidgetText(const QWidget* w);
void SetWidgetText(QWidget* w, const std::string& text);
// Characters, not bytes.
int CharacterCount(const std::string& text);
// A control's accessible name from its label's text: without the mnemonic's "&" and
// a closing ":".
QString StripMnemonic(QString t);
// The property of a static text that holds the object name of the control it names.
constexpr const char* kLabelFor = "wendlowLabelFor";

}  // namespace platform::gui
