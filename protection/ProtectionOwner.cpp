/*
 * Takes the claim named "protection", labelled with the program's name and process id so that a
 * refused second program can name the holder. It turns a failed claim into the refusal text, and
 * it reports automatic protection as on from the stored UseProxyAutomatic value together with the
 * service's status.
 */
#include "protection/ProtectionOwner.h"

#include <unistd.h>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "platform/services/Services.h"

namespace cl::protection {
namespace {

namespace st = core::settings;
constexpr const char* kClaimName = "protection";

}  // namespace

ProtectionOwner::ProtectionOwner(std::string_view program)
    : claim_(kClaimName, platform::format("%s (process %d)", std::string(program).c_str(),
                                          static_cast<int>(::getpid()))) {}

std::string ProtectionOwner::refusal() const {
    // An unusable claim file is reported before any holder. An empty holder name falls back to a
    // generic phrase.
    if (!claim_.why().empty()) return platform::format(kMsgClaimUnusable, claim_.why().c_str());
    const std::string who = claim_.holder().empty() ? "another Cloakline program" : claim_.holder();
    return platform::format(kMsgOwnedBy, who.c_str());
}

// Both must hold, so a UseProxyAutomatic of 1 left while the service is stopped counts as off.
bool automaticProtectionOn() {
    return core::RegDwordValue(st::kUseProxyAutomatic).Get() == 1 &&
           platform::Services::status(core::kServiceName) == "running";
}

std::string automaticOnMessage() {
    return platform::format(kMsgAutomaticOn, browsercfg::relayProxyText().c_str());
}

}  // namespace cl::protection
