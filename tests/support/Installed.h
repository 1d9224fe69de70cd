// A prefix installed as the programs' first start leaves it, but without the first values
// (core/FirstValues.h): for tests whose cases start from absent settings.
#pragma once

#include "core/FirstValues.h"
#include "core/Installation.h"
#include "core/SettingPath.h"
#include "platform/registry/Registry.h"

namespace cl::test {

inline bool installWithoutFirstValues() {
    if (!core::ensureInstalled()) return false;
    for (const core::FirstValue& v : core::kFirstValues) {
        const auto sp = core::splitValuePath(v.path);
        platform::Registry::deleteValue(platform::Hive::LocalMachine, sp.keyPath, sp.valueName);
    }
    return true;
}

}  // namespace cl::test
