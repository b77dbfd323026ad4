// Starting a child process for a test: its argument vector and environment as
// given, no shell, standard input from a descriptor or /dev/null.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testenv {

// -1 for stdinFd means /dev/null. The program is looked up on PATH when it has no
// "/". The process id, or -1 when it could not be started. A program that is not
// installed throws (see RequireProgram in outside_program.h), naming its package.
pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdinFd, int stdoutFd,
                 int stderrFd);

}  // namespace testenv
