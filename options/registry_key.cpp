/*
 * Deletes single registry values or whole key trees: the class only supplies its root key, while
 * the free function opens the key, calls itself for each subkey and then removes the emptied key
 * through its parent.
 */
#include "options/registry_key.h"

#include <vector>

BOOL CRegistryKey::DeleteEntry(const char* lpszSubKey, const char* lpszValueName)
{
    return DeleteRegistryEntry(lpszSubKey, lpszValueName, m_hRootKey);
}

BOOL DeleteRegistryEntry(const char* lpszSubKey, const char* lpszValueName, HKEY hParentKey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyEx(hParentKey, lpszSubKey, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_SET_VALUE, &hKey) !=
        ERROR_SUCCESS)
        return FALSE;

    if (lpszValueName) {
        LONG lResult = RegDeleteValue(hKey, lpszValueName);
        RegCloseKey(hKey);
        return lResult == ERROR_SUCCESS;
    }

    // With two subkeys this runs three times: two deletions, then a count of 0 ends it.
    for (;;) {
        DWORD dwSubKeys = 0;
        // Length without the terminating null: a longest name of 4 characters needs a buffer of 5.
        DWORD dwMaxLen = 0;
        if (RegQueryInfoKey(hKey, &dwSubKeys, &dwMaxLen) != ERROR_SUCCESS) {
            RegCloseKey(hKey);
            return FALSE;
        }
        if (dwSubKeys == 0)
            break;
        // The count is asked afresh each time, so number 0 is always still there.
        std::vector<char> name(dwMaxLen + 1);
        if (RegEnumKey(hKey, 0, name.data(), static_cast<DWORD>(name.size())) != ERROR_SUCCESS ||
            !DeleteRegistryEntry(name.data(), nullptr, hKey)) {
            RegCloseKey(hKey);
            return FALSE;
        }
    }
    RegCloseKey(hKey);
    return RegDeleteKey(hParentKey, lpszSubKey) == ERROR_SUCCESS;
}
