// What the signature of a published Tunewright covers: the version text, as every client
// reads it from the version file (versionFromReply), then one line feed, then the program's
// bytes. The version text holds no line feed, so the first one ends it. Signing the version
// with the file keeps an old signed build from being served under a newer version.
// (Header only: the server's signing command builds the same message.)
#pragma once

#include <string>
#include <string_view>

namespace cl::update {

inline std::string signedUpdateMessage(std::string_view version, std::string_view program) {
    std::string message;
    message.reserve(version.size() + 1 + program.size());
    message += version;
    message += '\n';
    message += program;
    return message;
}

}  // namespace cl::update
