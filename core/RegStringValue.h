// One text setting (REG_SZ, stored with its terminating NUL). Same life as RegDwordValue:
// read at construction, written at once, never an error.
#pragma once

#include <string>
#include <string_view>

#include "core/Settings.h"
#include "platform/registry/Registry.h"

namespace cl::core {

class RegStringValue {
  public:
    RegStringValue(std::string_view valuePath, std::string_view defaultValue = {},
                   platform::Hive hive = platform::Hive::LocalMachine);
    // A setting of the table, with its default.
    explicit RegStringValue(const settings::Text& setting)
        : RegStringValue(setting.path, setting.fallback) {}
    // A number setting is not a text.
    RegStringValue(const settings::Number&, std::string_view = {},
                   platform::Hive = platform::Hive::LocalMachine) = delete;

    std::string Get();
    // Stores and writes the text only when it differs (byte for byte) from the cached one.
    void Set(std::string_view value);
    void Write();

    bool readFlag() const { return readFlag_; }
    const std::string& keyPath() const { return keyPath_; }
    const std::string& valueName() const { return valueName_; }

  private:
    std::string Read();

    platform::Hive hive_;
    std::string valueName_;
    std::string keyPath_;
    std::string cached_;
    std::string default_;
    bool readFlag_ = false;
};

}  // namespace cl::core
