/*
 * Sends a typed proxy's password to a keyring built once per run and gets it back by a key of
 * scheme, host, port and user. keepPassword stores it and gives back the address without it;
 * withPassword looks it up when a record names a user but no password; withoutPassword strips a
 * password from display text.
 */
#include "proxylist/ProxyPasswords.h"

#include "core/PlatformFacts.h"
#include "platform/secrets/Secrets.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {
namespace {

namespace secrets = platform::secrets;

// The password is not part of the key, so a second password for the same scheme, host, port and
// user is filed under the same entry.
secrets::SecretKey keyOf(const relay::ProxyAddress& a) {
    return {std::string(relay::schemeName(a.scheme)), a.host, a.port, a.user};
}

// Function-local static: it is built on first use and shared by every later call.
const secrets::Keyring& keyring() {
    static const secrets::Keyring k(core::kProxyKeyringSchema);
    return k;
}

}  // namespace

std::string passwordNotKeptNotice(std::string_view address, std::string_view why) {
    return "The password of " + std::string(address) + " was not kept: no keyring answers (" +
           std::string(why) + "). The proxy is kept without its password.";
}

KeptAddress keepPassword(std::string_view typed) {
    KeptAddress kept{normalAddress(typed), {}};
    const auto address = kindedAddress(typed);
    // Plain addresses and ones without a password return at once, with no keyring call and no
    // notice.
    if (!address || address->password.empty()) return kept;
    const auto stored = keyring().store(keyOf(*address), address->password, "Proxy " + kept.text);
    if (stored.outcome != secrets::Outcome::Done)
        kept.notice = passwordNotKeptNotice(kept.text, stored.error);
    return kept;
}

std::string withoutPassword(std::string_view text) {
    auto address = kindedAddress(text);
    if (!address || address->password.empty()) return std::string(text);
    address->password.clear();
    // The rebuilt address loses its password, and everything from the first "->" onward (the
    // details) is appended unchanged.
    const auto arrow = text.find(kArrow);
    return relay::formatProxyAddress(*address) +
           std::string(arrow == std::string_view::npos ? std::string_view() : text.substr(arrow));
}

relay::ProxyAddress withPassword(std::string_view record, std::string* why) {
    relay::ProxyAddress a = proxyOf(record);
    if (why) why->clear();
    // A password given with the text itself (the command line's) is the one to use.
    if (a.user.empty() || !a.password.empty()) return a;
    const auto found = keyring().lookup(keyOf(a));
    if (found.outcome == secrets::Outcome::Done)
        a.password = found.password;
    else if (why)
        *why = found.outcome == secrets::Outcome::NotFound ? "no password in the keyring"
                                                           : found.error;
    return a;
}

}  // namespace cl::proxylist
