// The Options page without its widgets: start at login (the Run value and an XDG autostart
// entry), start in automatic mode, the relay port with its 1025..64999 rule and the port
// test, and the help tooltips. Every change is written at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "proxylist/MessageSink.h"

namespace cl::desktop {

inline constexpr const char* kRunAtStartupText = "Run Cloakline at startup";
inline constexpr const char* kStartAutomaticText = "Start Cloakline in automatic mode";
inline constexpr const char* kLocalPortText = "Local Port Used by Cloakline";
inline constexpr const char* kTestPortText = "Test Port";
inline constexpr const char* kTooltipsText = "EnableTooltips";
inline constexpr const char* kLiveUpdateText = "Live Update";
inline constexpr const char* kUpdateText = "Update";

inline constexpr const char* kMsgSpecifyPort = "\n\nPlease specify a port number";
inline constexpr const char* kMsgPortRange =
    "\n\nPlease specify a port value within 1024 ... 65000 interval";
inline constexpr const char* kMsgNoSocket = "\n\nUnable to connect to create socket";
inline constexpr const char* kMsgPortAvailable = "\n\nProxy Port is Available and can be used";
// Ours: the port test binds the port, and a port another program holds is named as such.
inline constexpr const char* kMsgPortTaken =
    "\n\nProxy Port is used by another program. Please choose another port";
// The Windows start-up entry (its value "Cloakline" holds AppFullPath).
inline constexpr const char* kRunValuePath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Cloakline";

// ($XDG_CONFIG_HOME, else ~/.config) + "/autostart/cloakline.desktop".
std::string autostartPath();
// The autostart entry's Exec value for program, quoted and escaped as desktop entries want
// it; nullopt for a path no Exec line can hold (a line break or another control character).
std::optional<std::string> autostartExec(const std::string& program);
// Ours: the autostart entry could not be written.
inline constexpr const char* kMsgNoAutostart =
    "\n\nCloakline cannot be added to the programs started at login.";

class OptionsModel {
  public:
    // ownRelayPort: the port Cloakline's relay listens on now (0 when it does not); a port
    // the relay holds is Cloakline's own and so available.
    OptionsModel(proxylist::MessageSink& messages, std::function<int()> ownRelayPort = {});

    bool runAtStartup = false;
    bool startAutomatic = false;
    bool tooltips = false;
    std::string portText;    // the port box
    std::uint32_t port = 0;  // the value as last taken by the page

    // Page initialisation.
    void load();
    void setRunAtStartup(bool on);
    void setStartAutomatic(bool on);
    void setTooltips(bool on);
    // The port box lost the focus.
    void portEditingFinished(const std::string& text);
    void testPort();

  private:
    void resetPort(bool showInBox);

    proxylist::MessageSink& messages_;
    std::function<int()> ownRelayPort_;
};

}  // namespace cl::desktop
