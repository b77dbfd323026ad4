#include "platform/winapp.h"

#include "platform/profile.h"
#include "platform/resources.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
const char* AfxGetAppName() { return g_app ? g_app->m_strAppName.c_str() : "Wendlow"; }

CWinApp::CWinApp(const char* pszAppName)
{
    g_app = this;
    m_strAppName = pszAppName ? pszAppName : platform::LoadStringResource(AFX_IDS_APP_TITLE);
    platform::profile::SetApplication(m_strAppName);
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }

void CWinApp::SetRegistryKey(const char* company) { platform::profile::SetCompany(company ? company : ""); }

void CWinApp::LoadStdProfileSettings(UINT) {}

std::string CWinApp::GetProfileString(const char* section, const char* entry, const char* def)
{
    return platform::profile::GetString(section, entry, def ? def : "");
}

int CWinApp::GetProfileInt(const char* section, const char* entry, int def)
{
    return platform::profile::GetInt(section, entry, def);
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value)
{
    return platform::profile::WriteString(section, entry, value ? value : "") ? TRUE : FALSE;
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value)
{
    return platform::profile::WriteInt(section, entry, value) ? TRUE : FALSE;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()
