// Outside programs a test starts (Postfix, saslpasswd2, Xvfb, trayer, ...): one that
// is missing fails the test at once with a message naming the Debian package that
// installs it, instead of a child that never started and a test that waits for it,
// or writes into its pipe and dies of SIGPIPE.
#pragma once

#include <string>

namespace testenv {

// The Debian package that installs program (a bare name or a path), from
// tests/support/packages.txt; "" for one not listed there.
std::string PackageOf(const std::string& program);

// The program's path: as given when it holds a "/", else found on this process's
// PATH; "" when there is none that can be run.
std::string FindProgram(const std::string& program);

// Throws std::runtime_error ("saslpasswd2 is not installed: install the Debian package
// sasl2-bin (scripts/setup.sh does)") when program cannot be run. In a test body or a
// fixture, gtest reports it as the test's failure and ends the test there.
void RequireProgram(const std::string& program);

}  // namespace testenv
