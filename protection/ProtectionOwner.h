// Who may change protection in a prefix. The desktop program, `cloakline-cli protect` and
// `cloakline-cli auto` each claim it for their life before they touch the relay, the
// connection options, the desktop or the service; a second one sees the first and says so
// instead of switching its protection off. Automatic protection left on by the service
// counts as well: manual protection is refused while it lasts.
//
// What an earlier owner left pointing at a relay that no program of ours serves any more is
// repaired by any program (protection/Repair.h), under this claim.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/instance/ExclusiveClaim.h"

namespace cl::protection {

// "%s": the program that holds protection, e.g. "cloakline-cli protect (process 4242)".
inline constexpr const char* kMsgOwnedBy = "Protection is run by %s; nothing was changed.";
// "%s": which file is unusable and why, e.g. "/…/run/claim-protection.lock is a directory, not a
// regular file".
inline constexpr const char* kMsgClaimUnusable =
    "Protection cannot be claimed: %s; nothing was changed.";
// "%s": the relay address the service serves.
inline constexpr const char* kMsgAutomaticOn =
    "Automatic protection is on: CLService serves %s. Use Restore IP (or \"cloakline-cli auto "
    "restore\") before enabling manual protection; nothing was changed.";

class ProtectionOwner {
  public:
    // program: how the others name this one ("cloakline", "cloakline-cli protect").
    explicit ProtectionOwner(std::string_view program);
    bool owned() const { return claim_.held(); }
    // When not owned: kMsgOwnedBy naming the holder, or kMsgClaimUnusable when the claim's
    // file is not usable (nobody holds protection then).
    std::string refusal() const;

  private:
    platform::ExclusiveClaim claim_;
};

// UseProxyAutomatic is 1 and CLService runs.
bool automaticProtectionOn();
// kMsgAutomaticOn with the relay address.
std::string automaticOnMessage();

}  // namespace cl::protection
