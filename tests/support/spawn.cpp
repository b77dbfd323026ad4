/*
 * Starts a child with posix_spawnp, after file actions have placed the given descriptors on 0, 1
 * and 2.
 */
#include "tests/support/spawn.h"

#include <fcntl.h>
#include <spawn.h>

namespace testenv {
namespace {
// The pointers lead into strings, which must stay alive and unchanged while they are used; the
// null ends the list as exec requires.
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 copies lose close-on-exec, so callers can pass O_CLOEXEC descriptors.
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    std::vector<std::string> args = argv, vars = env;
    auto argp = Pointers(args);
    auto envp = Pointers(vars);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace testenv
