#include "core/MakerServer.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"

namespace cl::core {

namespace settings {
// The build's default ServerHost (CMake cache variable CLOAKLINE_SERVER_HOST, given to this
// file only); it takes the place of the table's development default.
const char kDefaultServerHost[] = CLOAKLINE_SERVER_HOST;
}  // namespace settings

std::string makerServer() {
    return RegStringValue(settings::kServerHost.path, settings::kDefaultServerHost).Get();
}

std::string makerUrl(std::string_view path) {
    return "http://" + makerServer() + std::string(path);
}

}  // namespace cl::core
