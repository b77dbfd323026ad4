// The application object: profile functions, the main window, the message loop.
#pragma once

#include <string>

#include "platform/cmdtarget.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    // Without a name the application title (string 57344) is the name, taken by
    // AfxWinInit: the object is a global, made before main registers the resources.
    explicit CWinApp(const char* pszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // Runs the message loop until the main window goes; returns the exit code.
    virtual int Run();

    // Profile root: the company key; the application name is the product key.
    void SetRegistryKey(const char* company);
    void LoadStdProfileSettings(UINT nMaxMRU = 4);
    void Enable3dControlsStatic() {}

    std::string GetProfileString(const char* section, const char* entry, const char* def = nullptr);
    int GetProfileInt(const char* section, const char* entry, int def);
    BOOL WriteProfileString(const char* section, const char* entry, const char* value);
    BOOL WriteProfileInt(const char* section, const char* entry, int value);

    void BeginWaitCursor();
    void EndWaitCursor();

    // ID_APP_EXIT: closes the main window.
    void OnAppExit();
    // Destroys the main window, if any, at once (a start that ends without running).
    void DestroyMainWindow();

    CWnd* m_pMainWnd = nullptr;
    std::string m_strAppName;
    // The argument vector of the process (argument 0 is the program itself).
    int m_argc = 0;
    char** m_argv = nullptr;

    DECLARE_MESSAGE_MAP()
};

// Hands the process to the application object once main has registered the
// resources: the argument vector, and the name when the object was made without one.
BOOL AfxWinInit(int argc, char** argv);
CWinApp* AfxGetApp();
const char* AfxGetAppName();

namespace platform {
// What the application object needs from the windowed layer, which installs it with
// itself; without it (console mode) there is no cursor to change and no window to close.
struct AppWindowHooks {
    void (*setWaitCursor)(bool on);
    void (*closeWindow)(CWnd* wnd);    // sends it WM_CLOSE
    void (*destroyWindow)(CWnd* wnd);  // CWnd::DestroyWindow
    int (*runMessageLoop)();           // until the loop is told to end; its exit code
};
void SetAppWindowHooks(const AppWindowHooks& hooks);
// TRUE while Run's message loop runs.
bool MainLoopRunning();
}  // namespace platform
