/*
 * Defines the RegValue template once for 32-bit numbers and once for text. The shared constructor
 * splits the path and reads at once. The specialised Read and Write fill cached_ and set readFlag_
 * only when the registry call works.
 */
#include "core/RegValue.h"

#include <cstdint>
#include <cstring>

#include "core/SettingPath.h"

namespace cl::core {

// Read runs in the constructor, so readFlag() tells at once whether the setting was stored.
template <typename T>
RegValue<T>::RegValue(std::string_view valuePath, Param defaultValue, platform::Hive hive)
    : hive_(hive), default_(defaultValue) {
    SettingPath sp = splitValuePath(valuePath);
    keyPath_ = std::move(sp.keyPath);
    valueName_ = std::move(sp.valueName);
    Read();
}

template <>
std::uint32_t RegValue<std::uint32_t>::Read() {
    const auto v = platform::Registry::queryValue(hive_, keyPath_, valueName_);
    // The stored type is not examined; the value must fit the 4-byte buffer.
    if (!v || v->data.size() > sizeof(std::uint32_t)) return default_;
    std::uint32_t n = 0;
    // Copying only the stored length into a zeroed n makes a shorter value fill its first bytes.
    std::memcpy(&n, v->data.data(), v->data.size());
    cached_ = n;
    readFlag_ = true;
    return n;
}

template <>
void RegValue<std::uint32_t>::Write() {
    char bytes[sizeof cached_];
    std::memcpy(bytes, &cached_, sizeof cached_);
    if (platform::Registry::setValue(hive_, keyPath_, valueName_, platform::kRegDword,
                                     std::string_view(bytes, sizeof bytes)))
        readFlag_ = true;
}

template <>
std::string RegValue<std::string>::Read() {
    const auto v = platform::Registry::queryValue(hive_, keyPath_, valueName_);
    if (!v) return default_;
    // textOf turns the raw stored bytes into the cached text.
    cached_ = platform::textOf(v->data);
    readFlag_ = true;
    return cached_;
}

template <>
void RegValue<std::string>::Write() {
    std::string bytes = cached_;
    // The NUL is appended to a copy, so cached_ itself keeps no terminator.
    bytes.push_back('\0');
    if (platform::Registry::setValue(hive_, keyPath_, valueName_, platform::kRegSz, bytes))
        readFlag_ = true;
}

// Explicit instantiation emits both types here, because the template's member definitions live
// only in this file.
template class RegValue<std::uint32_t>;
template class RegValue<std::string>;

}  // namespace cl::core
