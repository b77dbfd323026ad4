// The profile's writes reach the file through the writer module (profile_writer.h),
// loaded at the first write, after an empty lock left by a killed writer is cleared.
#pragma once

#include <string>
#include <vector>

#include "platform/profile_writer.h"

namespace platform::profile {

// Makes the changes in file (company/application's); FALSE when they did not reach
// it, told once in a message box naming the file and the reason, or the missing module.
bool Save(const std::string& company, const std::string& application, const std::string& file,
          const std::vector<Change>& changes);

}  // namespace platform::profile
