// The version of Tunewright published on the maker's web server.
#pragma once

#include <string>
#include <string_view>

namespace cl::core {
class StopToken;
}

namespace cl::update {

// At most this much of the version file is read.
inline constexpr std::size_t kMaxVersionBytes = 4095;

// The version text of a reply: every line feed dropped, carriage returns kept. (Inline: the
// server's signing command reads its version file the same way.)
inline std::string versionFromReply(std::string_view body) {
    std::string v;
    v.reserve(body.size());
    for (char c : body)
        if (c != '\n') v += c;
    return v;
}

// A reply that is empty or begins with "<" (a page instead of the text file) is no version.
inline bool isVersionText(std::string_view version) {
    return !version.empty() && version[0] != '<';
}

// Both dotted numbers ("2", "2.10.1"), each maybe led by letters ("v2.0", "Version 2.10"),
// and a older than b, compared part by part with missing parts read as 0; false for any
// other text.
bool olderDottedVersion(std::string_view a, std::string_view b);

// Fetches the version file through the preconfigured access: its first kMaxVersionBytes
// bytes as versionFromReply gives them; empty on an Internet error or an answer other than 200.
// A stop of the token (when given) cuts the fetch at once.
std::string fetchServerVersion(const core::StopToken* stop = nullptr);

}  // namespace cl::update
