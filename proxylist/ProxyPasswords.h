// Proxy passwords live in the desktop's keyring only, filed under the scheme, host, port and
// user of the proxy; list files, settings and logs hold the address without its password.
// A typed address with a password gives it to the keyring here; whoever uses a proxy with a
// user takes the password back from it here.
#pragma once

#include <string>
#include <string_view>

#include "relay/ProxyAddress.h"

namespace cl::proxylist {

struct KeptAddress {
    std::string text;    // the address to keep: normalAddress, no password
    std::string notice;  // "" when nothing is to be said; else a sentence for the user
};

// A proxy address as the user typed it. Its password (when it has one) goes to the keyring;
// where no keyring takes it, notice says so and the proxy is kept without its password.
KeptAddress keepPassword(std::string_view typed);

// The proxy a record names, with its password from the keyring when it has a user (and the
// text gives none). why (when
// given) tells, for a user without a password there, what the keyring answered ("" when found
// or when no user).
relay::ProxyAddress withPassword(std::string_view record, std::string* why = nullptr);

// The text with a password it carries taken out (its details kept): what may be shown or
// stored. Any other text as it is.
std::string withoutPassword(std::string_view text);

// The notice of keepPassword for an address (without password) that the keyring did not take.
std::string passwordNotKeptNotice(std::string_view address, std::string_view why);

}  // namespace cl::proxylist
