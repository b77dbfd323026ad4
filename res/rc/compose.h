// Ids of compose.rc, the "New EMail" composer; read by the script and the code.
#pragma once

#define IDD_NEW_MAIL  134
#define IDI_NEW_MAIL  141
#define IDC_BODY      1010
#define IDC_TO        1011
#define IDC_SUBJECT   1013
#define IDC_ADDRESS   1015

// The line that offers what a closed or crashed composer held.
#define IDC_DRAFT_TEXT     1041
#define IDC_DRAFT_RESTORE  1042
#define IDC_DRAFT_DISCARD  1043
