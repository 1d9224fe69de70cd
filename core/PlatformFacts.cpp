/*
 * Passes platform/ this product's desktop-proxy key and program names, and turns desktop following
 * off for one scope.
 */
#include "core/PlatformFacts.h"

#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/inet/ConnectionOptions.h"

namespace cl::core {

void configureDesktopProxy() {
    platform::desktopproxy::configure({kDesktopProxyKey, kOwnPrograms});
}

DesktopStaysPut::DesktopStaysPut() {
    platform::inet::setDesktopFollows(false);
}

// The destructor turns following back on, also when an exception leaves the scope.
DesktopStaysPut::~DesktopStaysPut() {
    platform::inet::setDesktopFollows(true);
}

}  // namespace cl::core
