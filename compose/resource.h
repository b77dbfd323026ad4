// Numbers of the composer's resources (res/rc/compose.rc holds the same).
#pragma once

constexpr unsigned IDD_NEW_MAIL = 134;
constexpr unsigned IDI_NEW_MAIL = 141;
constexpr int IDC_BODY = 1010;
constexpr int IDC_TO = 1011;
constexpr int IDC_SUBJECT = 1013;
constexpr int IDC_ADDRESS = 1015;
