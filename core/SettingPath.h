// Splits a setting's value path ("Software\Cloakline\Setari\IClean1") into key path and value
// name: leading backslashes go, the key is what stands before the last backslash (without
// trailing backslashes), the name what follows it.
#pragma once

#include <string>
#include <string_view>

namespace cl::core {

struct SettingPath {
    std::string keyPath;
    std::string valueName;
};

SettingPath splitValuePath(std::string_view valuePath);

}  // namespace cl::core
