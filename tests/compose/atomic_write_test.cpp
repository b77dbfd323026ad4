// One "Send" writes the history into the profile file once, atomically: a process
// killed at any moment of it leaves the old file or the new one, never a mix.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/profile.h"
#include "tests/support/test_env.h"

namespace profile = platform::profile;

namespace {

const char* const kSections[] = {"History\\To", "History\\Add", "History\\Sub"};
constexpr int kEntries = 500;

// Every entry of every list says which round wrote it.
void WriteRound(int round)
{
    profile::Batch batch;
    for (const char* s : kSections)
        for (int i = 0; i < kEntries; ++i)
            profile::WriteString(s, std::to_string(i), "round " + std::to_string(round) + " entry " + std::to_string(i));
    for (const char* s : kSections)
        profile::WriteInt(s, "Max", kEntries);
}

}  // namespace

TEST(AtomicHistoryWrite, AKillMidWriteLeavesAWholeFile)
{
    testenv::ClearProfile();
    WriteRound(0);
    for (int kill = 0; kill < 16; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (int round = 1;; ++round) {
                WriteRound(round);
                char c = 1;
                if (write(ready[1], &c, 1) != 1)
                    _exit(1);
            }
        }
        close(ready[1]);
        // A whole round first; then the kill lands at a different moment of the next
        // one each time (a round takes some milliseconds, most of them writing).
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        usleep(static_cast<useconds_t>(kill) * 700);
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);

        std::string round;
        profile::Batch snapshot;  // one reading of the file for all the checks
        for (const char* s : kSections) {
            ASSERT_EQ(profile::GetInt(s, "Max", -1), kEntries) << s << " after kill " << kill;
            for (int i = 0; i < kEntries; ++i) {
                std::string v = profile::GetString(s, std::to_string(i), "<missing>");
                std::string r = v.substr(0, v.find(" entry "));
                if (round.empty())
                    round = r;
                ASSERT_EQ(r, round) << s << " " << i << " after kill " << kill;
                ASSERT_EQ(v, r + " entry " + std::to_string(i));
            }
        }
    }
}
