// The application object is a global, as in the program: it is made before main, at
// a point among the other globals that nobody chooses.
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/winapp.h"
#include "res/register.h"

namespace {
class EarlyApp : public CWinApp {
public:
    EarlyApp() { SetRegistryKey("Early Company"); }
};
EarlyApp theApp;

// Resources whose title is not the one the program falls back on.
const char kScript[] = "STRINGTABLE\nBEGIN\n    57344   \"Early Title\"\nEND\n";
const platform::ResourceFile kFiles[] = {
    {"RC", 0, reinterpret_cast<const unsigned char*>(kScript), sizeof kScript - 1, "rc/early.rc"}};
}  // namespace

TEST(StaticInitialisation, TheApplicationObjectTakesItsNameOnceTheResourcesAreThere)
{
    platform::RegisterResources(kFiles, 1);
    char name[] = "wendlow";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(AfxWinInit(1, argv));
    EXPECT_EQ(theApp.m_argc, 1);
    EXPECT_STREQ(AfxGetAppName(), "Early Title");
    EXPECT_EQ(platform::profile::Application(), "Early Title");
    EXPECT_EQ(platform::profile::Company(), "Early Company");
    EXPECT_NE(platform::profile::StorePath().find("/Early Company/Early Title.conf"), std::string::npos);
    RegisterWendlowResources();
}
