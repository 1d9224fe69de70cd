/*
 * Reads and writes one 32-bit setting through platform::Registry and keeps a cached copy. The
 * constructor splits the value path into key and name and reads at once. Get then serves the cache
 * once a read or a write has worked.
 */
#include "core/RegDwordValue.h"

#include <cstring>

#include "core/SettingPath.h"

namespace cl::core {

RegDwordValue::RegDwordValue(std::string_view valuePath, std::uint32_t defaultValue,
                             platform::Hive hive)
    : hive_(hive), default_(defaultValue) {
    SettingPath sp = splitValuePath(valuePath);
    keyPath_ = std::move(sp.keyPath);
    valueName_ = std::move(sp.valueName);
    Read();
}

std::uint32_t RegDwordValue::Read() {
    const auto v = platform::Registry::queryValue(hive_, keyPath_, valueName_);
    // The stored type is not examined; the value must fit the 4-byte buffer.
    if (!v || v->data.size() > sizeof(std::uint32_t)) return default_;
    // n starts at zero, so a value shorter than four bytes fills only its first bytes. An empty
    // stored value reads as 0 and still counts as read.
    std::uint32_t n = 0;
    std::memcpy(&n, v->data.data(), v->data.size());
    cached_ = n;
    readFlag_ = true;
    return n;
}

std::uint32_t RegDwordValue::Get() {
    return readFlag_ ? cached_ : Read();
}

void RegDwordValue::Set(std::uint32_t value) {
    // A value equal to the cache is not written. A failed write leaves readFlag_ as it was, while
    // the cache already holds the new value.
    if (value == cached_) return;
    cached_ = value;
    Write();
}

void RegDwordValue::Write() {
    char bytes[sizeof cached_];
    // The four bytes of cached_ are stored in the machine's own byte order.
    std::memcpy(bytes, &cached_, sizeof cached_);
    if (platform::Registry::setValue(hive_, keyPath_, valueName_, platform::kRegDword,
                                     std::string_view(bytes, sizeof bytes)))
        readFlag_ = true;
}

}  // namespace cl::core
