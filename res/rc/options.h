// Ids of options.rc, the pages of the Options sheet; read by the script and the code.
#pragma once

#define IDD_SETTINGS_GENERAL   106
#define IDD_SETTINGS_ADVANCED  107
#define IDD_SETTINGS_SERVER    108

#define IDC_POST_SERVER_NAME   1005
#define IDC_RETURN_ADDRESS     1006
#define IDC_ADD_TEXT           1021
#define IDC_TEXT               1022
#define IDC_DELETE_HISTORY     1023
#define IDC_CLOSE_AFTER_SEND   1024
#define IDC_START_AT_LOGIN     1060
#define IDC_SECURITY           1025
#define IDC_USER_NAME          1026
#define IDC_PASSWORD           1027
#define IDC_LOGIN_HINT         1062
#define IDC_KEEP_IN_OUTBOX     1061

// OAuth 2.0 sign-in on the Server Settings page, and its wait for the browser.
#define IDD_SIGN_IN_WAIT       160
#define IDC_SIGN_IN_KIND       1080
#define IDC_PROVIDER           1081
#define IDC_SIGN_IN            1082
#define IDC_SIGN_OUT           1083
#define IDC_SIGN_IN_STATE      1084
#define IDC_FORGET_PASSWORD    1085
#define IDC_PROVIDER_LABEL     1087
#define IDC_SIGN_IN_WAIT_TEXT  1088
#define IDC_PASSWORD_LABEL     1089
// Provider "Other": its endpoints, client id and scope.
#define IDC_AUTHORIZATION_URL  1090
#define IDC_TOKEN_URL          1091
#define IDC_CLIENT_ID          1092
#define IDC_SCOPE              1093
#define IDC_AUTHORIZATION_URL_LABEL 1094
#define IDC_TOKEN_URL_LABEL    1095
#define IDC_CLIENT_ID_LABEL    1096
#define IDC_SCOPE_LABEL        1097
