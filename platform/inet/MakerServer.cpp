/*
 * Builds plain-HTTP addresses on the host held in the kServerHost setting, which falls back to
 * kServerHostDefault.
 */
#include "platform/inet/MakerServer.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"

namespace cl::platform::inet {

std::string makerServer() {
    return core::RegStringValue(core::settings::kServerHost, core::settings::kServerHostDefault)
        .Get();
}

std::string makerUrl(std::string_view path) {
    // The path is appended unchanged, with no separator added between host and path.
    return "http://" + makerServer() + std::string(path);
}

}  // namespace cl::platform::inet
