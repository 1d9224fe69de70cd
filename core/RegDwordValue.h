// One 32-bit number setting (REG_DWORD).
#pragma once

#include <cstdint>

#include "core/RegValue.h"
#include "core/Settings.h"

namespace cl::core {

class RegDwordValue : public RegValue<std::uint32_t> {
  public:
    RegDwordValue(std::string_view valuePath, std::uint32_t defaultValue = 0,
                  platform::Hive hive = platform::Hive::LocalMachine)
        : RegValue(valuePath, defaultValue, hive) {}
    // A setting of the table, with its default.
    explicit RegDwordValue(const settings::Number& setting)
        : RegDwordValue(setting.path, setting.fallback) {}
    // A text setting is not a number.
    RegDwordValue(const settings::Text&, std::uint32_t = 0,
                  platform::Hive = platform::Hive::LocalMachine) = delete;
};

}  // namespace cl::core
