/*
 * Puts three of the header's identifiers to use in an array.
 */
#include "res/rc/page.h"
int Ids[] = {IDD_PAGE, IDC_NAME, IDI_PAGE};
