#include "core/MakerServer.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"

namespace cl::core {

std::string makerServer() {
    return RegStringValue(settings::kServerHost).Get();
}

std::string makerUrl(std::string_view path) {
    return "http://" + makerServer() + std::string(path);
}

}  // namespace cl::core
