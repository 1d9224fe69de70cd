/*
 * Example: "\A\B\\C" loses its leading backslash, splits at the last one and trims the key, giving
 * key "A\B" and name "C". A path with no backslash gives an empty key.
 */
#include "core/SettingPath.h"

namespace cl::core {

SettingPath splitValuePath(std::string_view p) {
    while (!p.empty() && p.front() == '\\')
        p.remove_prefix(1);
    const auto pos = p.rfind('\\');
    if (pos == std::string_view::npos) return {std::string(), std::string(p)};
    std::string_view key = p.substr(0, pos);
    while (!key.empty() && key.back() == '\\')
        key.remove_suffix(1);
    return {std::string(key), std::string(p.substr(pos + 1))};
}

}  // namespace cl::core
