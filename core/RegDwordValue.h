// One 32-bit number setting. Constructed for one use: it reads the value at once, and a
// write goes to the registry at once. No error is ever reported: a failed read yields the
// default, a failed write leaves the registry as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Settings.h"
#include "platform/registry/Registry.h"

namespace cl::core {

class RegDwordValue {
  public:
    RegDwordValue(std::string_view valuePath, std::uint32_t defaultValue = 0,
                  platform::Hive hive = platform::Hive::LocalMachine);
    // A setting of the table, with its default.
    explicit RegDwordValue(const settings::Number& setting)
        : RegDwordValue(setting.path, setting.fallback) {}
    // A text setting is not a number.
    RegDwordValue(const settings::Text&, std::uint32_t = 0,
                  platform::Hive = platform::Hive::LocalMachine) = delete;

    // The cached value once a read or write succeeded, else a new read.
    std::uint32_t Get();
    // Stores and writes the value only when it differs from the cached one.
    void Set(std::uint32_t value);
    // Writes the cached value unconditionally.
    void Write();

    bool readFlag() const { return readFlag_; }
    const std::string& keyPath() const { return keyPath_; }
    const std::string& valueName() const { return valueName_; }

  private:
    std::uint32_t Read();

    platform::Hive hive_;
    std::string valueName_;
    std::string keyPath_;
    std::uint32_t cached_ = 0;
    std::uint32_t default_;
    bool readFlag_ = false;
};

}  // namespace cl::core
