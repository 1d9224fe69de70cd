/*
 * Reads and writes one text setting through platform::Registry and keeps a cached copy. It reads
 * at construction, and Get serves the cache after a read or a write has worked.
 */
#include "core/RegStringValue.h"

#include "core/SettingPath.h"

namespace cl::core {

RegStringValue::RegStringValue(std::string_view valuePath, std::string_view defaultValue,
                               platform::Hive hive)
    : hive_(hive), default_(defaultValue) {
    SettingPath sp = splitValuePath(valuePath);
    keyPath_ = std::move(sp.keyPath);
    valueName_ = std::move(sp.valueName);
    Read();
}

std::string RegStringValue::Read() {
    const auto v = platform::Registry::queryValue(hive_, keyPath_, valueName_);
    // An absent value gives the default and leaves readFlag_ false, so the next Get looks again.
    if (!v) return default_;
    cached_ = platform::textOf(v->data);
    readFlag_ = true;
    return cached_;
}

std::string RegStringValue::Get() {
    return readFlag_ ? cached_ : Read();
}

void RegStringValue::Set(std::string_view value) {
    // Setting the text the cache already holds writes nothing.
    if (value == cached_) return;
    cached_ = value;
    Write();
}

void RegStringValue::Write() {
    std::string bytes = cached_;
    // The trailing NUL makes the stored REG_SZ carry its terminator.
    bytes.push_back('\0');
    if (platform::Registry::setValue(hive_, keyPath_, valueName_, platform::kRegSz, bytes))
        readFlag_ = true;
}

}  // namespace cl::core
