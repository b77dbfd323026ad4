// Popup menus loaded from res/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/window.h"

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    BOOL LoadMenu(UINT nIDResource);
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemID(int nPos) const;
    int GetMenuItemCount() const;
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE);
    // The default item's position, or -1.
    UINT GetDefaultItem(UINT gmdiFlags, BOOL fByPos = FALSE) const;
    // An item's text with its & marker; its state (MF_SEPARATOR, MF_GRAYED, MF_POPUP).
    int GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const;
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // Returns when the menu closes; a chosen item is posted to pWnd as WM_COMMAND.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_hMenu; }
    HMENU m_hMenu = nullptr;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    void Build(const std::vector<platform::MenuItemTemplate>& items, bool popup);
};
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
