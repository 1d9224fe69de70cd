#include "tester/StoreSetting.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"

namespace cl::tester {

void storeDword(const char* valuePath, std::uint32_t value) {
    core::RegDwordValue v(valuePath);
    v.Set(value);
    if (!v.readFlag()) v.Write();
}

void storeString(const char* valuePath, std::string_view value) {
    core::RegStringValue v(valuePath);
    v.Set(value);
    if (!v.readFlag()) v.Write();
}

}  // namespace cl::tester
