// The version of Tunewright published on the maker's web server.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cl::platform::inet {
class AbortSignal;
}

namespace cl::update {

// At most this much of the version file is read.
inline constexpr std::size_t kMaxVersionBytes = 4095;

// The version text of a reply: every line feed dropped, carriage returns kept.
std::string versionFromReply(std::string_view body);

// A reply that is empty or begins with "<" (a page instead of the text file) is no version.
bool isVersionText(std::string_view version);

// Fetches the version file through the preconfigured access: its first kMaxVersionBytes
// bytes as versionFromReply gives them; empty on an Internet error or an answer other than 200.
std::string fetchServerVersion(const std::shared_ptr<platform::inet::AbortSignal>& abort = {});

}  // namespace cl::update
