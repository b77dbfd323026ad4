// Template and control numbers of the Options sheet's pages (res/rc/options.rc).
#pragma once

constexpr unsigned IDD_SETTINGS_GENERAL = 106;
constexpr unsigned IDD_SETTINGS_ADVANCED = 107;
constexpr unsigned IDD_SETTINGS_SERVER = 108;

constexpr int IDC_POST_SERVER_NAME = 1005;
constexpr int IDC_RETURN_ADDRESS = 1006;
constexpr int IDC_ADD_TEXT = 1021;
constexpr int IDC_TEXT = 1022;
constexpr int IDC_DELETE_HISTORY = 1023;
constexpr int IDC_CLOSE_AFTER_SEND = 1024;
