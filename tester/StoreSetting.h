// Writes of the exchange values a test leaves for its caller (FAIL, TMPResponseTime, ...).
// Set skips a write that equals what the value holds, and a missing value holds 0 or "";
// these always leave the value stored, so the caller reads what the test decided and not its
// own default, and write nothing when exactly that is stored already.
#pragma once

#include <cstdint>
#include <string_view>

namespace cl::tester {

void storeDword(const char* valuePath, std::uint32_t value);
void storeString(const char* valuePath, std::string_view value);

}  // namespace cl::tester
