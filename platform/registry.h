// Registry-style key operations over the profile store (platform/profile.h).
//
// Under HKEY_CURRENT_USER the key "Software\<company>\<application>" is the profile's
// root, so "Software\Corvane\Wendlow\History\To" is the profile section "History\To".
// The keys above the root can be opened and enumerated but not deleted; nothing else
// exists. Key names below the root are compared exactly, as the store keeps them.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

extern HKEY const HKEY_CURRENT_USER;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Opens an existing key below hKey; the handle is closed with RegCloseKey.
LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
// The number of subkeys and the length (in bytes, without the terminator) of the
// longest subkey name; either pointer may be null.
LONG RegQueryInfoKey(HKEY hKey, DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen);
// The name of subkey number dwIndex, NUL-terminated, into cchName bytes.
LONG RegEnumKey(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName);
// Deletes a subkey that has no subkeys of its own, with its values.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey);
LONG RegDeleteValue(HKEY hKey, const char* lpValueName);
LONG RegCloseKey(HKEY hKey);

namespace platform {
// Handles opened and not yet closed (a leak shows here).
std::size_t OpenRegistryKeyCount();
}  // namespace platform
