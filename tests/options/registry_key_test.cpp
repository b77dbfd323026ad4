// Deleting values and whole key trees of the profile, depth first.
#include <gtest/gtest.h>

#include "options/registry_key.h"
#include "platform/profile.h"
#include "tests/support/test_env.h"

namespace pp = platform::profile;

namespace {

// DeleteEntry takes the full registry path, while the pp functions take sections below this root,
// so Path("Tree\\A") and "Tree\\A" name the same key.
const char* const ROOT = "Software\\Corvane\\Wendlow\\";

std::string Path(const std::string& section) { return ROOT + section; }

class RegistryKeyDeletion : public ::testing::Test {
protected:
    // Also called directly by the test loops to start each case afresh, so it clears the profile
    // before writing and can be run repeatedly.
    void SetUp() override
    {
        testenv::ClearProfile();
        pp::WriteString("Tree", "kept", "1");
        pp::WriteString("Tree\\E", "e", "sibling");
    }
    // Runs after the test body, when its CRegistryKey objects are already destroyed, so a key
    // still counted here was opened and not closed again.
    void TearDown() override { EXPECT_EQ(platform::OpenRegistryKeyCount(), 0u) << "a key was left open"; }
    std::string Store() { return testenv::ReadFile(pp::StorePath()); }
};

TEST_F(RegistryKeyDeletion, KeyTreeGoesDepthFirst)
{
    // A holds B, which holds C, and D. In the store a key with no values exists only
    // through its subkeys, so emptying B must not make it impossible to delete.
    struct Shape {
        const char* name;
        // With false, A and B hold no values of their own: B exists only through C, and A only
        // through B and D.
        bool valuesOnEveryKey;
    };
    for (Shape shape : {Shape{"values on every key", true}, Shape{"values in the leaves only", false}}) {
        SCOPED_TRACE(shape.name);
        SetUp();
        pp::WriteString("Tree\\A\\B\\C", "c1", "x");
        pp::WriteString("Tree\\A\\B\\C", "c2", "y");
        pp::WriteString("Tree\\A\\D", "d", "z");
        if (shape.valuesOnEveryKey) {
            pp::WriteString("Tree\\A", "a", "1");
            pp::WriteInt("Tree\\A\\B", "b", 2);
        }
        CRegistryKey key(HKEY_CURRENT_USER);
        EXPECT_TRUE(key.DeleteEntry(Path("Tree\\A").c_str(), nullptr));
        EXPECT_FALSE(pp::KeyExists("Tree\\A"));
        // Comparing the whole list catches a deletion that goes too far and takes E, as well as
        // one that leaves A behind.
        EXPECT_EQ(pp::SubKeys("Tree"), std::vector<std::string>{"E"});
        EXPECT_EQ(pp::GetString("Tree", "kept", ""), "1");
        EXPECT_EQ(pp::GetString("Tree\\E", "e", ""), "sibling");
        // Gone for good: a second deletion finds nothing.
        EXPECT_FALSE(key.DeleteEntry(Path("Tree\\A").c_str(), nullptr));
    }
}

TEST_F(RegistryKeyDeletion, SingleKeysAndValues)
{
    struct Case {
        const char* name;
        std::string path;
        const char* value;
        BOOL result;
        const char* goneKey;  // a section that no longer exists afterwards (null: none)
    };
    // Deleting the value e makes Tree\E vanish too: it is the key's only value, and a key with
    // neither values nor subkeys does not exist in the store. Hence the goneKey in that row.
    const Case cases[] = {
        {"key that does not exist", Path("Tree\\Missing"), nullptr, FALSE, nullptr},
        {"key with values only", Path("Tree\\E"), nullptr, TRUE, "Tree\\E"},
        {"existing value", Path("Tree\\E"), "e", TRUE, "Tree\\E"},
        {"value that does not exist", Path("Tree\\E"), "nothing", FALSE, nullptr},
        {"value of a missing key", Path("Tree\\Missing"), "e", FALSE, nullptr},
        {"root named in other case", "SOFTWARE\\corvane\\WENDLOW\\Tree\\E", nullptr, TRUE, "Tree\\E"},
        {"outside the profile", "Software\\Other\\Tree\\E", nullptr, FALSE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The file's text as SetUp leaves it; a deletion that returns FALSE must keep it the same
        // to the byte.
        std::string before = Store();
        EXPECT_EQ(CRegistryKey(HKEY_CURRENT_USER).DeleteEntry(c.path.c_str(), c.value), c.result);
        if (c.goneKey) {
            EXPECT_FALSE(pp::KeyExists(c.goneKey));
        } else if (!c.result) {
            EXPECT_EQ(Store(), before);
        }
        EXPECT_EQ(pp::GetString("Tree", "kept", ""), "1");
    }
}

TEST_F(RegistryKeyDeletion, HistoryKeysAsTheOptionsSheetDeletesThem)
{
    pp::WriteString("History\\To", "0", "Ann");
    pp::WriteInt("History\\To", "Max", 1);
    pp::WriteString("History\\Add", "0", "ann@example.org");
    pp::WriteInt("History\\Add", "Max", 1);
    pp::WriteString("Options", "POS", "mail.example.org");
    CRegistryKey key(HKEY_CURRENT_USER);
    EXPECT_TRUE(key.DeleteEntry("Software\\Corvane\\Wendlow\\History\\To", nullptr));
    EXPECT_TRUE(key.DeleteEntry("Software\\Corvane\\Wendlow\\History\\Add", nullptr));
    EXPECT_FALSE(key.DeleteEntry("Software\\Corvane\\Wendlow\\History\\Sub", nullptr));  // never written
    // Holds only if both deletions took the Max value along with the entries, and the failed one
    // did not create Sub on its way.
    EXPECT_TRUE(pp::SubKeys("History").empty());
    EXPECT_EQ(pp::GetString("Options", "POS", ""), "mail.example.org");
}

}  // namespace
