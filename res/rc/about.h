// Ids of about.rc, the About box and the update check; read by the script and the
// code. The clip is res/avi/<id>.avi.
#pragma once

#define IDD_ABOUTBOX        100
#define IDC_QUESTIONS       1012
#define IDC_HELP_BUTTON     1025
#define IDC_MAIL_LINK       1030
#define IDC_WEB_LINK        1031
#define IDC_CHECK_UPDATE    1050

#define IDD_UPDATE_CHECK    144
#define IDR_CHECK_CLIP      143
#define IDC_ANIMATE         1051
#define IDC_UPDATE_STATUS   1053
#define IDC_DOWNLOAD        1031
