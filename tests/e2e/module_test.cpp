// The program's windowed module: found beside the program once installed, and a
// clear message when it is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/support/process.h"
#include "tests/e2e/harness.h"
#include "tests/support/test_env.h"

using namespace e2e;

// Every module is installed beside the program, and the resident start maps the
// windowed one only: the network's libraries wait for the first update check.
TEST(WindowedModule, AnInstalledProgramFindsItsModule)
{
    std::string prefix = testenv::TempDir() + "/installed";
    // The real install step is run into a scratch prefix, so the test sees the layout a packaged
    // program would have, not the build tree.
    Capture({WENDLOW_CMAKE_COMMAND, "--install", WENDLOW_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(std::filesystem::exists(prefix + "/bin/wendlow"));
    std::set<std::string> built, installed;
    // Every entry of the build's module folder counts here, whatever its extension, while the
    // installed side takes only .so files whose folder is called "wendlow". A stray file of
    // another kind among the built modules would therefore make the two sets differ.
    for (const auto& f : std::filesystem::directory_iterator(WENDLOW_BINARY_DIR "/app/" WENDLOW_MODULE_DIR))
        built.insert(f.path().filename().string());
    for (const auto& f : std::filesystem::recursive_directory_iterator(prefix))
        if (f.path().parent_path().filename() == "wendlow" && f.path().extension() == ".so")
            installed.insert(f.path().filename().string());
    EXPECT_EQ(installed, built);
    EXPECT_TRUE(built.count("wendlow-http.so"));

    WriteOptions("POS=smtp.example.org");
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    Screen screen;
    std::string logDir = testenv::TempDir() + "/ld-resident";
    // The dynamic loader adds the process id to the name in LD_DEBUG_OUTPUT, so a later run does
    // not overwrite an earlier log. Emptying the folder keeps old records out of the list read
    // below.
    std::filesystem::remove_all(logDir);
    std::filesystem::create_directories(logDir);
    Process wendlow({prefix + "/bin/wendlow"}, {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logDir + "/log"});
    // The docked icon marks the end of the resident start; reading the log sooner could miss
    // libraries still to be loaded.
    EXPECT_TRUE(WaitFor([&] { return screen.DockedIcons().size() == 1; })) << wendlow.Output();
    std::vector<std::string> loaded = LibrariesLoaded(logDir);
    // With an empty list the loop below would check nothing and pass, so one library that must be
    // there is looked for first.
    EXPECT_TRUE(std::count(loaded.begin(), loaded.end(), "wendlow-gui.so")) << "no record of the loaded libraries";
    for (const std::string& library : loaded)
        EXPECT_FALSE(std::regex_search(library, std::regex("libQt6Network|wendlow-http|libkrb5|libgssapi|libproxy")))
            << library;
}

TEST(WindowedModule, WithoutItTheProgramSaysSoAndStillSendsFromTheCommandLine)
{
    std::string bin = testenv::TempDir() + "/bare/bin";
    std::filesystem::create_directories(bin);
    // Only the executable is copied, without the module folder beside it, which is what makes the
    // module missing.
    std::filesystem::copy_file(WENDLOW_BINARY_DIR "/app/wendlow", bin + "/wendlow",
                               std::filesystem::copy_options::overwrite_existing);
    SmtpSink sink;
    WriteOptions("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org");
    const std::string display = std::getenv("DISPLAY");
    const std::string missing = "Wendlow cannot open its windows: " + bin + "/";

    Result resident = RunProgram({bin + "/wendlow"}, -1, {"DISPLAY=" + display});
    EXPECT_EQ(resident.status, 69);
    // Searching backwards from position 0 can match only at the start, so the message must be the
    // first thing written.
    EXPECT_EQ(resident.err.rfind(missing, 0), 0u) << resident.err;
    EXPECT_NE(resident.err.find("wendlow-gui.so: cannot open shared object file"), std::string::npos) << resident.err;

    Result send = RunProgram({bin + "/wendlow", "Ann", "ann@example.org"}, -1, {"DISPLAY=" + display});
    EXPECT_EQ(send.status, 0) << send.err;
    // The complaint about the windows is still printed, yet the status is 0 and the mail goes out.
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
    // Waiting for the line's end ensures the display number has been written whole.
    ASSERT_TRUE(WaitFor([&] { return proxy.Output().find('\n') != std::string::npos; })) << proxy.Output();
    std::string ready = proxy.Output();
    // The 6 is the length of "ready ": from "ready 42" and a line break, this leaves "42", and the
    // program gets DISPLAY=:42.
    std::string number = ready.substr(ready.find("ready ") + 6);
    number = number.substr(0, number.find('\n'));

    Result resident = RunProgram({bin + "/wendlow"}, -1, {"DISPLAY=:" + number});
    EXPECT_EQ(resident.err.rfind("Wendlow cannot open its windows: ", 0), 0u) << resident.err;
}
