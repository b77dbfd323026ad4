// The program's windowed module: found beside the program once installed, and a
// clear message when it is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"
#include "tests/e2e/harness.h"
#include "tests/support/test_env.h"

using namespace e2e;

TEST(WindowedModule, AnInstalledProgramFindsItsModule)
{
    std::string prefix = testenv::TempDir() + "/installed";
    Capture({WENDLOW_CMAKE_COMMAND, "--install", WENDLOW_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(std::filesystem::exists(prefix + "/bin/wendlow"));
    WriteOptions("POS=smtp.example.org");
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    Screen screen;
    Process wendlow({prefix + "/bin/wendlow"});
    EXPECT_TRUE(WaitFor([&] { return screen.DockedIcons().size() == 1; })) << wendlow.Output();
}

TEST(WindowedModule, WithoutItTheProgramSaysSoAndStillSendsFromTheCommandLine)
{
    std::string bin = testenv::TempDir() + "/bare/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(WENDLOW_BINARY_DIR "/app/wendlow", bin + "/wendlow",
                               std::filesystem::copy_options::overwrite_existing);
    SmtpSink sink;
    WriteOptions("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org");
    const std::string display = std::getenv("DISPLAY");
    const std::string missing = "Wendlow cannot open its windows: " + bin + "/";

    Result resident = RunProgram({bin + "/wendlow"}, -1, {"DISPLAY=" + display});
    EXPECT_EQ(resident.status, 69);
    EXPECT_EQ(resident.err.rfind(missing, 0), 0u) << resident.err;
    EXPECT_NE(resident.err.find("wendlow-gui.so: cannot open shared object file"), std::string::npos) << resident.err;

    Result send = RunProgram({bin + "/wendlow", "Ann", "ann@example.org"}, -1, {"DISPLAY=" + display});
    EXPECT_EQ(send.status, 0) << send.err;
    EXPECT_EQ(send.err.rfind(missing, 0), 0u) << send.err;
    EXPECT_EQ(sink.Messages().size(), 1u);
}

// The module's absence tells whether the display probe found the X server.
TEST(WindowedModule, AConnectionTheXServerResetsIsMadeAgain)
{
    std::string bin = testenv::TempDir() + "/bare/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(WENDLOW_BINARY_DIR "/app/wendlow", bin + "/wendlow",
                               std::filesystem::copy_options::overwrite_existing);
    Process proxy({WENDLOW_SYSTEM_PYTHON, WENDLOW_TEST_DATA "/e2e/x_reset_once.py"});
    ASSERT_TRUE(WaitFor([&] { return proxy.Output().find('\n') != std::string::npos; })) << proxy.Output();
    std::string ready = proxy.Output();
    std::string number = ready.substr(ready.find("ready ") + 6);
    number = number.substr(0, number.find('\n'));

    Result resident = RunProgram({bin + "/wendlow"}, -1, {"DISPLAY=:" + number});
    EXPECT_EQ(resident.err.rfind("Wendlow cannot open its windows: ", 0), 0u) << resident.err;
}
