// libFuzzer target: a Chromium-family Preferences file as the user's profile holds it, through
// the WebRTC policy edit. Whatever is edited comes back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browsercfg/ChromiumPrefs.h"

using namespace cl::browsercfg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string record;
    const auto on = forceWebRtcPolicy(in, &record);
    (void)webRtcPolicyOf(in);
    if (!on) return 0;
    if (webRtcPolicyOf(*on) != "\"" + std::string(kWebRtcPolicyOn) + "\"") std::abort();
    const auto back = giveBackWebRtcPolicy(*on, record);
    if (!back || *back != in) std::abort();
    return 0;
}
