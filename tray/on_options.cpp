#include "options/settings.h"
#include "tray/main_frame.h"

// The sheet reads the profile when it opens and writes it on OK; its result tells
// nothing more.
void CMainFrame::OnOptions()
{
    CSettings dlgSettings;
    dlgSettings.DoModal();
}
