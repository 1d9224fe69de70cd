/*
 * Writes a setting value only when readFlag() is false or Get() differs from the new value, so
 * storing 0 into a value that holds 0 with its flag set writes nothing.
 */
#include "tester/StoreSetting.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"

namespace cl::tester {
namespace {

template <typename Value>
void storeUnlessHeld(const char* valuePath, typename Value::Param value) {
    Value v(valuePath);
    if (!v.readFlag() || v.Get() != value) v.Store(value);
}

}  // namespace

void storeDword(const char* valuePath, std::uint32_t value) {
    storeUnlessHeld<core::RegDwordValue>(valuePath, value);
}

void storeString(const char* valuePath, std::string_view value) {
    storeUnlessHeld<core::RegStringValue>(valuePath, value);
}

}  // namespace cl::tester
