#include "core/MakerServer.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"

namespace cl::core {

namespace settings {
// Given by the build (CMake cache variable CLOAKLINE_SERVER_HOST), to this file only.
const char kDefaultServerHost[] = CLOAKLINE_SERVER_HOST;
}  // namespace settings

std::string makerServer() {
    return RegStringValue(settings::kServerHost).Get();
}

std::string makerUrl(std::string_view path) {
    return "http://" + makerServer() + std::string(path);
}

}  // namespace cl::core
