// Ids of compose.rc, the "New EMail" composer; read by the script and the code.
#pragma once

#define IDD_NEW_MAIL  134
#define IDI_NEW_MAIL  141
#define IDC_BODY      1010
#define IDC_TO        1011
#define IDC_SUBJECT   1013
#define IDC_ADDRESS   1015

// The copies, the attachments and the line that says what a send is doing.
#define IDC_CC                1016
#define IDC_BCC               1017
#define IDC_CC_LABEL          1018
#define IDC_BCC_LABEL         1019
#define IDC_ATTACHMENTS       1020
#define IDC_ATTACHMENTS_LABEL 1021
#define IDC_STATUS            1022
#define IDC_SHOW_COPIES       1023
#define IDC_ATTACH            1024
#define IDC_SUBJECT_LABEL     1025

// The line that offers what a closed or crashed composer held.
#define IDC_DRAFT_TEXT     1041
#define IDC_DRAFT_RESTORE  1042
#define IDC_DRAFT_DISCARD  1043
