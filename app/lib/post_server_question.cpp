#include "app/lib/mailer_app.h"
#include "platform/console.h"
#include "platform/msgbox.h"

void AskPostServerOnTerminal()
{
    if (!platform::StdinIsTerminal())
        return;
    std::string answer;
    // As with the dialog: an empty answer is refused and the question stays; the end
    // of input is its Cancel.
    while (platform::AskOnTerminal("Please enter the address of your Post Server:", answer)) {
        if (!answer.empty()) {
            AfxGetApp()->WriteProfileString("Options", "POS", answer.c_str());
            return;
        }
        AfxMessageBox("You must enter the address of your Post Server for Wendlow to work.", MB_OK | MB_ICONEXCLAMATION);
    }
}
