// Ids of compose.rc, the "New EMail" composer; read by the script and the code.
#pragma once

#define IDD_NEW_MAIL  134
#define IDI_NEW_MAIL  141
#define IDC_BODY      1010
#define IDC_TO        1011
#define IDC_SUBJECT   1013
#define IDC_ADDRESS   1015
