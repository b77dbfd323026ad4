// The shell's open, the file-type registry and program start, on the desktop's
// own tools: xdg-open, the XDG MIME associations and desktop entries.
//
// Results use the shell's and the loader's numbers: greater than 32 means
// opened or started; 32 or less is a failure code (2 file not found, 3 path not
// found, 5 access denied, 8 out of memory, 31 no association, ...). Programs are
// always started with an argument vector, never through a command interpreter.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

constexpr UINT SE_ERR_FNF = 2;
constexpr UINT SE_ERR_PNF = 3;
constexpr UINT SE_ERR_ACCESSDENIED = 5;
constexpr UINT SE_ERR_OOM = 8;
constexpr UINT ERROR_BAD_FORMAT = 11;
constexpr UINT SE_ERR_NOASSOC = 31;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_MORE_DATA = 234;

namespace platform {

// What a successful open or start returns.
constexpr UINT LAUNCH_OK = 42;

// The shell's "open" of an address: xdg-open with the address as its one
// argument. Waits (repainting only) until xdg-open has handed the address on,
// at most nWaitMs; one still busy then has started its handler and counts as
// opened. Its exit statuses become the shell's codes: not installed 2, a bad
// address or file 2, no tool for it (3) or the tool failed (4) 31.
// The show mode has no meaning on this desktop and is ignored.
UINT ShellOpen(const std::string& file, int nShowCmd, int nWaitMs = 3000);

// The default (unnamed) value of a key of the file-type registry:
//   ".htm" (any ".ext")           the desktop entry of the type's default
//                                 application, e.g. "firefox-esr.desktop"
//   "<entry>\shell\open\command"  that entry's Exec line, its %u, %U, %f or %F
//                                 written as "%1", its other field codes dropped
// Read afresh from mimeapps.list, mimeinfo.cache and the desktop entries under
// $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME and $XDG_DATA_DIRS.
// Returns ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND (value unchanged).
LONG RegQueryClassesRootValue(const std::string& keyPath, std::string& value);

// Starts the program args[0] (searched on PATH when it has no "/") with the rest
// as its arguments, detached from this process. Returns LAUNCH_OK once it runs,
// or the loader's code: 2 not found, 3 path not found, 5 access denied,
// 11 not a program, 8 out of memory (2 for an empty command).
UINT StartProgram(const std::vector<std::string>& args, int nShowCmd);

}  // namespace platform
