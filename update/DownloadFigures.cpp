/*
 * Formats download progress as display texts, with sizes in whole kilobytes of 1024 bytes and the
 * rate in kilobytes per second.
 */
#include "update/DownloadFigures.h"

#include "platform/base/Text.h"

namespace cl::update {

DownloadFigures downloadFigures(std::int64_t received, std::int64_t expected,
                                std::int64_t elapsedSeconds, const std::string& displayName) {
    DownloadFigures f;
    const std::int64_t receivedKb = received / 1024;
    if (expected > 0)
        f.percent = platform::format("%lld", static_cast<long long>(received * 100 / expected));
    f.receivedKb = platform::format("%lld", static_cast<long long>(receivedKb));
    // Under one elapsed second the rate is 0.0, which avoids dividing by zero.
    const double rate = elapsedSeconds > 0
                            ? static_cast<double>(receivedKb) / static_cast<double>(elapsedSeconds)
                            : 0.0;
    f.rate = platform::format("%0.1f", rate);
    f.expectedKb = platform::format("%lld", static_cast<long long>(expected / 1024));
    f.displayName = displayName;
    return f;
}

std::string shortDisplayName(const std::string& fileName) {
    // A name of 10 or more characters keeps its first 7 plus "...", 10 in all.
    return fileName.size() >= 10 ? fileName.substr(0, 7) + "..." : fileName;
}

}  // namespace cl::update
