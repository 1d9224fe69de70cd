#include "update/VersionCheck.h"

#include "core/MakerServer.h"
#include "platform/inet/Inet.h"
#include "update/UpdateTexts.h"

namespace cl::update {

namespace inet = platform::inet;

std::string versionFromReply(std::string_view body) {
    std::string v;
    v.reserve(body.size());
    for (char c : body)
        if (c != '\n') v += c;
    return v;
}

bool isVersionText(std::string_view version) {
    return !version.empty() && version[0] != '<';
}

std::string fetchServerVersion(const std::shared_ptr<inet::AbortSignal>& abort) {
    inet::Session session(kUserAgent, inet::Access::Preconfigured);
    if (abort) session.setAbortSignal(abort);
    auto request = inet::openUrl(session, core::makerUrl(kVersionPath));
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
