/*
 * Gives the Internet layer a callback that reads the ConnectionName setting afresh at each call.
 */
#include "core/ConnectionName.h"

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/inet/ConnectionOptions.h"

namespace cl::core {

void followConnectionNameSetting() {
    platform::inet::setConnectionNameSource(
        [] { return RegStringValue(settings::kConnectionName).Get(); });
}

}  // namespace cl::core
