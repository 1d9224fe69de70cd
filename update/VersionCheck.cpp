#include "update/VersionCheck.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/MakerServer.h"
#include "core/StopToken.h"
#include "platform/inet/Inet.h"
#include "update/UpdateTexts.h"

namespace cl::update {

namespace inet = platform::inet;

namespace {

// The parts of a dotted number, leading zeros dropped; nullopt for any other text.
std::optional<std::vector<std::string_view>> dottedParts(std::string_view v) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    for (;;) {
        const std::size_t dot = v.find('.', i);
        std::string_view part = v.substr(i, dot == std::string_view::npos ? v.npos : dot - i);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        while (part.size() > 1 && part.front() == '0')
            part.remove_prefix(1);
        parts.push_back(part);
        if (dot == std::string_view::npos) return parts;
        i = dot + 1;
    }
}

// The text after the letters (and blanks) that lead it: "v2.0" and "Version 2.0" are 2.0.
std::string_view numberPart(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() &&
           ((v[i] >= 'a' && v[i] <= 'z') || (v[i] >= 'A' && v[i] <= 'Z') || v[i] == ' '))
        ++i;
    return v.substr(i);
}

// Numbers of any length, as texts without leading zeros.
int compareNumbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool olderDottedVersion(std::string_view a, std::string_view b) {
    const auto pa = dottedParts(numberPart(a)), pb = dottedParts(numberPart(b));
    if (!pa || !pb) return false;
    for (std::size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
        const std::string_view x = i < pa->size() ? (*pa)[i] : "0";
        const std::string_view y = i < pb->size() ? (*pb)[i] : "0";
        if (const int c = compareNumbers(x, y); c != 0) return c < 0;
    }
    return false;
}

std::string fetchServerVersion(const core::StopToken* stop) {
    inet::Session session(kUserAgent, inet::Access::Preconfigured);
    if (stop) session.setStopFd(stop->wakeFd());
    auto request = inet::openUrl(session, core::makerUrl(core::maker::kVersionPath));
    // An error page is not the version file, whatever its text.
    if (!request || request->error() || request->statusCode() != 200) return {};
    std::string body;
    while (body.size() < kMaxVersionBytes) {
        auto piece = request->read(kMaxVersionBytes - body.size());
        if (!piece) return {};
        if (piece->empty()) break;
        body += *piece;
    }
    return versionFromReply(body);
}

}  // namespace cl::update
