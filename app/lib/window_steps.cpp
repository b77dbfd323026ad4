// Stand-ins until the tray main window and the Post Server dialog exist.
#include "app/lib/mailer_app.h"

BOOL CreateMainWindow() { return TRUE; }

void RunPostServerPrompt() { AskPostServerOnTerminal(); }
