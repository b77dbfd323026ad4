#include "tray/main_frame.h"

void CMainFrame::OnSendEmail() {}
