/*
 * Turns a program that cannot be run into an exception that says what to install. RequireProgram
 * asks FindProgram first and turns to PackageOf only when that finds nothing. No result is kept,
 * so each call looks again.
 */
#include "tests/support/outside_program.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testenv {

std::string PackageOf(const std::string& program)
{
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    const std::string base = program.substr(program.rfind('/') + 1);
    std::ifstream table(WENDLOW_TEST_DATA "/support/packages.txt");
    std::string line, byBase;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string name, package;
        if (line.empty() || line[0] == '#' || !(words >> name >> package))
            continue;
        if (name == program)
            return package;
        // Not returned yet: for a path, a later line with the full path takes precedence.
        if (name == base)
            byBase = package;
    }
    return byBase;
}

std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : "";
    // posix_spawnp and execvp look on the caller's PATH, not the child's.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/bin::/usr/bin", means the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

void RequireProgram(const std::string& program)
{
    if (!FindProgram(program).empty())
        return;
    const std::string package = PackageOf(program);
    if (package.empty())
        throw std::runtime_error(program + " cannot be found or run");
    throw std::runtime_error(program + " is not installed: install the Debian package " + package +
                             " (scripts/setup.sh does)");
}

}  // namespace testenv
