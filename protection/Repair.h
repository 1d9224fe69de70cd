// The one repair after a program of ours died while the browsers pointed at its relay (a
// crash, kill -9, a session torn down): every cloakline-cli command, the login-time
// "cloakline-cli repair", the desktop program and protect run the same one at their start.
//
// It acts only when the connection in use points at the relay port (or UseProxyAutomatic says
// the service serves it) and nothing of ours serves that port, or when a desktop's saved
// settings name such a port; the user's own settings are left alone otherwise. Then the
// connection goes direct, UseProxy and UseProxyAutomatic go to 0, the desktops get their own
// settings back, and the browsers come off the relay by the same unconfigure Tunewright's
// "3unconfig_invisible" runs, here in this process so it has landed when the repair returns.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace cl::browsercfg {
class WarningPrompt;
}

namespace cl::protection {

class ProtectionOwner;

// How long the browsers' unconfigure waits for its turn among Tunewright's words (a word
// started earlier may wait on a dialog nobody answers).
inline constexpr std::chrono::milliseconds kBrowsersTurnWait{10000};

struct RepairResult {
    // One line per thing put back, or left as it is and why; empty when nothing was left
    // over.
    std::vector<std::string> lines;
    // Something pointed at a dead relay port and was put back.
    bool repaired = false;
    // False when a part could not be put back (said in lines).
    bool complete = true;
};

// owner: the caller's claim on protection, when it holds it; any other caller takes the claim
// for the repair's time, and leaves everything to the program that holds it (that one serves,
// or is about to serve, the port). prompt: asks about a running browser whose policy says to
// ask; without one, such a browser is left as it is and named.
RepairResult repairAfterCrash(const ProtectionOwner* owner = nullptr,
                              browsercfg::WarningPrompt* prompt = nullptr);

// Tunewright's "3unconfig_invisible" in this process, in its turn among the words given so far
// (an earlier word still under way cannot undo it afterwards). prompt as above. False when the
// turn did not come within kBrowsersTurnWait (nothing was changed).
bool unconfigureBrowsersHere(browsercfg::WarningPrompt* prompt,
                             std::vector<std::string>* leftRunning = nullptr);

}  // namespace cl::protection
