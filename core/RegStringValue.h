// One text setting (REG_SZ, stored with its terminating NUL).
#pragma once

#include <string>
#include <string_view>

#include "core/RegValue.h"
#include "core/Settings.h"

namespace cl::core {

class RegStringValue : public RegValue<std::string> {
  public:
    RegStringValue(std::string_view valuePath, std::string_view defaultValue = {},
                   platform::Hive hive = platform::Hive::LocalMachine)
        : RegValue(valuePath, defaultValue, hive) {}
    // A setting of the table, with its default.
    explicit RegStringValue(const settings::Text& setting)
        : RegStringValue(setting.path, setting.fallback) {}
    // A number setting is not a text.
    RegStringValue(const settings::Number&, std::string_view = {},
                   platform::Hive = platform::Hive::LocalMachine) = delete;
};

}  // namespace cl::core
