#include "app/lib/mailer_app.h"

void CMailerApp::OnAbout() {}
