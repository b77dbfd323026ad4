// Deleting one value, or a key with all its values and every key beneath it.
#pragma once

#include "platform/registry.h"

class CRegistryKey {
public:
    explicit CRegistryKey(HKEY hRootKey) : m_hRootKey(hRootKey) {}
    virtual ~CRegistryKey() = default;

    // With a value name, deletes that value of the subkey; with null, the subkey
    // and everything beneath it.
    BOOL DeleteEntry(const char* lpszSubKey, const char* lpszValueName);

    HKEY m_hRootKey;
};

// Depth first: every key's subkeys, each with its own subtree, go before the key.
// Stops at the first failure, keeping what is already deleted. Closes exactly the
// keys it opens; hParentKey stays open for its owner.
BOOL DeleteRegistryEntry(const char* lpszSubKey, const char* lpszValueName, HKEY hParentKey);
