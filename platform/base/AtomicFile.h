// Whole-file reads and atomic replacement: user data is written to a temporary file beside
// the target and renamed over it, so a crash never leaves half a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

// Opens path (flags as for open(2)) only as a regular file and never through a symbolic link
// in its last component; the open does not block (a FIFO in its place never hangs the
// caller). An invalid descriptor otherwise, with errno set (ELOOP for a link, EINVAL for
// anything else that opened but is not a regular file) and why (when given) saying in a
// sentence which file and what is in its place ("… is a FIFO, not a regular file").
UniqueFd openRegularFile(const std::string& path, int flags, unsigned mode = 0600,
                         std::string* why = nullptr);

// The file's bytes, or nullopt when it cannot be read (missing, a folder, a FIFO or other
// special file, no access). A link is followed: it may be the user's own.
std::optional<std::string> readFile(const std::string& path);
// The same, but at most maxBytes of it from its start: a file that may have grown without
// bound is read only as far as its reader needs.
std::optional<std::string> readFileHead(const std::string& path, std::size_t maxBytes);
// Writes bytes to path through a temporary file and rename; false on any failure, in which
// case the previous file is untouched and no temporary file is left behind. An existing file
// the user may not write is left as it is (false). A new file gets 0666 less the umask, an
// existing one keeps its mode. Temporary files that a killed writer of the same target left
// behind are removed.
bool writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace cl::platform
