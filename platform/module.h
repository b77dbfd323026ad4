// Parts of the program that live in modules of their own, so that a start maps only
// the libraries it uses: the windowed layer, loaded once a display has opened.
// Modules lie in one folder at a fixed place relative to the program, the same in
// the build tree as once installed.
#pragma once

#include <string>

namespace platform {

// The address of the module's entry symbol (the module is loaded on the first call);
// null when the file is missing or unusable, with the reason in error.
void* LoadProgramModule(const std::string& file, const char* entry, std::string& error);

}  // namespace platform
