// What a screen reader is told about a control beyond its name.
#pragma once

class CWnd;

namespace platform {

// The control is a link: screen readers announce it as one, not as plain text.
void SetAccessibleLink(CWnd& wnd);

}  // namespace platform
