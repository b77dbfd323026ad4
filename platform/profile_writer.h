// Writes to the profile, made through QSettings in a module of their own
// (wendlow-profile.so, loaded at the first write), so that a start that only reads
// the profile maps no Qt. QSettings keeps the locking, the merge with what another
// process wrote, and the atomic save.
#pragma once

#include <string>
#include <vector>

namespace platform::profile {

struct Change {
    enum Kind { SetString, SetInt, Remove };
    Kind kind;
    std::string key;  // "Group/key", or a group for Remove
    std::string text;
    int number = 0;
};

struct Writer {
    // Makes the changes in the file of company/application and saves it; FALSE when
    // the save failed.
    bool (*apply)(const std::string& company, const std::string& application, const std::vector<Change>& changes);
};

// A program that links the writer itself (a test) hands it over here instead of the
// module; null goes back to the module.
void UseLinkedWriter(const Writer* writer);

}  // namespace platform::profile

// The profile module's entry.
extern "C" const platform::profile::Writer* WendlowProfileWriter();
