// Who may change protection in a prefix. The desktop program, `cloakline-cli protect` and
// `cloakline-cli auto` each claim it for their life before they touch the relay, the
// connection options, the desktop or the service; a second one sees the first and says so
// instead of switching its protection off. Automatic protection left on by the service
// counts as well: manual protection is refused while it lasts.
//
// The one that gets the claim also repairs what an earlier owner left pointing at a relay
// that no program of ours serves any more (a crash, kill -9).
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

// For the owner, once it holds the claim: when the connection in use points at the relay port
// (or UseProxyAutomatic says the service serves it) but nothing of ours (of this user) serves
// that port, the connection goes direct, UseProxy and UseProxyAutomatic go to 0, Tunewright takes
// the browsers off the relay ("3unconfig_invisible") and the desktops get their own settings
// back. Returns one line per thing put back (empty when nothing was left over).
std::vector<std::string> repairAfterCrash();

}  // namespace cl::protection
