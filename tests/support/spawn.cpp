/*
 * Checks that the program is installed, then queues descriptor and signal changes that
 * posix_spawnp applies in the child alone, leaving the test program's own descriptors as they are.
 */
#include "tests/support/spawn.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>

#include "tests/support/outside_program.h"

namespace testenv {
namespace {
// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing null marks the end, even of an empty list.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}
}  // namespace

pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdinFd, int stdoutFd,
                 int stderrFd)
{
    // A missing program ends the test here, naming its package.
    RequireProgram(argv.at(0));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    // Copies, because posix_spawnp wants char* and the parameters are const.
    std::vector<std::string> args = argv, vars = env;
    auto argp = Pointers(args);
    auto envp = Pointers(vars);
    pid_t pid = -1;
    // The test program ignores SIGPIPE; the child gets the default a shell would give it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    // posix_spawnp returns an error number and does not set errno; pid is meaningful only when
    // that number is 0.
    int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace testenv
