// The progress figures shown during a download, as display texts.
#pragma once

#include <cstdint>
#include <string>

namespace cl::update {

struct DownloadFigures {
    std::string percent;     // "%d"; empty when the expected size is unknown (0)
    std::string receivedKb;  // "%d"
    std::string rate;        // "%0.1f" kilobytes per second; "0.0" before one second has passed
    std::string expectedKb;  // "%d"
    std::string displayName;
    friend bool operator==(const DownloadFigures&, const DownloadFigures&) = default;
};

// received and expected in bytes; elapsedSeconds whole seconds since the transfer began.
DownloadFigures downloadFigures(std::int64_t received, std::int64_t expected,
                                std::int64_t elapsedSeconds, const std::string& displayName);

// The file name as shown: names of 10 characters or more become their first 7 and "...".
std::string shortDisplayName(const std::string& fileName);

}  // namespace cl::update
