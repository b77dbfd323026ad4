// The registry-style operations that key deletion relies on.
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/registry.h"
#include "tests/support/test_env.h"

namespace pp = platform::profile;

TEST(Registry, KeysMapOntoTheProfileAndRefuseWhatDeletionMustNotDo)
{
    testenv::ClearProfile();
    pp::WriteString("Tree\\Parent\\LongerChildName", "v", "1");
    pp::WriteString("Tree\\Parent\\Kid", "v", "2");

    HKEY hTree = nullptr;
    // The path below HKEY_CURRENT_USER leads to the profile's own "Tree" section, so this handle
    // sees what WriteString stored above.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane\\Wendlow\\Tree", 0, KEY_ALL_ACCESS, &hTree),
              ERROR_SUCCESS);
    HKEY hParent = nullptr;
    ASSERT_EQ(RegOpenKeyEx(hTree, "Parent", 0, KEY_ALL_ACCESS, &hParent), ERROR_SUCCESS);

    DWORD count = 0, longest = 0;
    EXPECT_EQ(RegQueryInfoKey(hParent, &count, &longest), ERROR_SUCCESS);
    EXPECT_EQ(count, 2u);
    // The length is in characters without the terminating null: 15 here, so a caller's buffer
    // needs 16.
    EXPECT_EQ(longest, std::string("LongerChildName").size());

    char name[32];
    // "Kid" needs four bytes with its null; three must be refused, not cut short.
    EXPECT_EQ(RegEnumKey(hParent, 0, name, 3), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKey(hParent, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
    ASSERT_EQ(RegEnumKey(hParent, 0, name, sizeof name), ERROR_SUCCESS);
    // Kid comes first although it was written second.
    EXPECT_EQ(std::string(name), "Kid");

    // A key with subkeys is not deleted in one go.
    EXPECT_EQ(RegDeleteKey(hTree, "Parent"), ERROR_ACCESS_DENIED);
    // The refusal must leave both children in place.
    EXPECT_EQ(pp::SubKeys("Tree\\Parent").size(), 2u);
    EXPECT_EQ(RegDeleteKey(hParent, "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(hParent, "Missing"), ERROR_FILE_NOT_FOUND);

    HKEY hOther = nullptr;
    // Keys outside the profile's own path are reported as not found.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Elsewhere", 0, KEY_READ, &hOther), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(hParent), ERROR_SUCCESS);
    // A closed handle is refused the second time.
    EXPECT_EQ(RegCloseKey(hParent), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(hTree), ERROR_SUCCESS);
    // Both opened keys are released, and the failed open left none behind.
    EXPECT_EQ(platform::OpenRegistryKeyCount(), 0u);
}
