// Ids of wendlow.rc: the tray icon's menu and the Post Server prompt. The script and
// the code read them from here; icons are res/icon/<id>-<size>.png.
#pragma once

#define IDR_TRAYICON      128   // the tray icon's identifier and its menu
#define IDI_TRAY          133
#define ID_TRAY_OPTIONS   32771
#define ID_TRAY_SENDMAIL  32773
#define ID_TRAY_OUTBOX    32774
#define ID_TRAY_SEND_NOW  32775

#define IDD_POST_SERVER   140
#define IDC_POST_SERVER   1027
