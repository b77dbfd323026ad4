// Ids of outbox.rc, the Outbox window; read by the script and the code.
#pragma once

#define IDD_OUTBOX                150
#define IDC_OUTBOX_WAITING        1070
#define IDC_OUTBOX_UNSENT         1071
#define IDC_OUTBOX_STATUS         1072
#define IDC_OUTBOX_SEND_NOW       1073
#define IDC_OUTBOX_DELETE         1074
#define IDC_OUTBOX_SEND_AGAIN     1075
#define IDC_OUTBOX_DELETE_UNSENT  1076
