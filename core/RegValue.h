// What a number and a text setting share. Constructed for one use: it reads the value at once,
// and a write goes to the registry at once. No error is ever reported: a failed read yields the
// default, a failed write leaves the registry as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/registry/Registry.h"

namespace cl::core {

template <typename T>
class RegValue {
  public:
    using Param = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;

    // The cached value once a read or write succeeded, else a new read.
    T Get() { return readFlag_ ? cached_ : Read(); }
    // Stores and writes the value only when it differs from the cached one.
    void Set(Param value) {
        if (value == cached_) return;
        cached_ = T(value);
        Write();
    }
    // Writes the value in one transaction even when it is what the registry holds already:
    // an absent value is created, and one of another type takes ours.
    void Store(Param value) {
        cached_ = T(value);
        Write();
    }
    // Writes the cached value unconditionally.
    void Write();

    bool readFlag() const { return readFlag_; }
    const std::string& keyPath() const { return keyPath_; }
    const std::string& valueName() const { return valueName_; }

  protected:
    RegValue(std::string_view valuePath, Param defaultValue, platform::Hive hive);

  private:
    T Read();

    platform::Hive hive_;
    std::string valueName_;
    std::string keyPath_;
    T cached_{};
    T default_;
    bool readFlag_ = false;
};

// Reading and writing are what differ (RegValue.cpp).
template <>
std::uint32_t RegValue<std::uint32_t>::Read();
template <>
void RegValue<std::uint32_t>::Write();
template <>
std::string RegValue<std::string>::Read();
template <>
void RegValue<std::string>::Write();

extern template class RegValue<std::uint32_t>;
extern template class RegValue<std::string>;

}  // namespace cl::core
