// The media type of a file by its name, from the desktop's shared MIME database
// (the freedesktop.org shared-mime-info globs), read by us without a toolkit so that
// a console send with attachments maps no GUI library.
#pragma once

#include <string>

namespace platform {

// "application/pdf" for "report.pdf"; "application/octet-stream" when no pattern of
// the database matches.
std::string MimeTypeForFileName(const std::string& fileName);

}  // namespace platform
