/*
 * Defines numeric identifiers as macros, a different number for each name.
 */
#pragma once

#define IDD_PAGE    200
#define IDC_NAME    1100
#define IDC_LOST    1101
#define IDI_PAGE    300
#define IDC_UNUSED  1102
