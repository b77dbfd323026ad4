// Commands of the profile, run without a shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Words as a desktop entry's Exec line has them: separated by blanks, a word in
// double quotes may hold blanks, and inside quotes a backslash keeps the next
// '"', '`', '$' or '\' as it is. FALSE when a quote is not closed.
bool SplitExecLine(const std::string& line, std::vector<std::string>& words);

// Runs the program (looked up on PATH) with standard input and standard error
// shared with this process, and gives the first line of its output, without the
// line end. FALSE, with the reason in error, when it cannot start, exits other
// than with status 0, or runs longer than timeoutMs (then it is ended). The wait
// repaints only.
bool FirstLineOfCommand(const std::vector<std::string>& words, std::string& line, std::string& error, int timeoutMs);

}  // namespace platform

namespace platform {

// Starts the program (looked up on PATH) with its standard input from /dev/null and
// does not wait for it to end, only (repainting) up to waitMs for a quick failure.
// FALSE with the reason when it cannot start or fails at once.
bool StartCommand(const std::vector<std::string>& words, std::string& error, int waitMs);

}  // namespace platform
