/*
 * Builds the sheet from pages that are its own members, so they live as long as it does.
 */
#include "options/settings.h"

BEGIN_MESSAGE_MAP(CSettings, CPropertySheet)
END_MESSAGE_MAP()

CSettings::CSettings(CWnd* pParentWnd) : CPropertySheet("Options", pParentWnd, 0)
{
    AddPage(&m_pageGeneral);
    AddPage(&m_pageAdvanced);
    AddPage(&m_pageServer);
}

CSettings::~CSettings() = default;
