// Internet Explorer's proxy settings: the per-connection options that every program using the
// preconfigured access follows (Cloakline's own requests included). Configure points the
// connections that the auto-dial settings select at the relay; unconfigure gives them their
// direct connection back, leaving the proxy text and bypass list in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cl::browsercfg {

// The relay address the browsers get: "127.0.0.1:" and the decimal LocalPort (default 8080).
std::string relayProxyText();

// Tunewright's pair (command words "5IE_config", "6IE_unconfig" and the policy flows): configure
// writes EnableHttp1_1 = 1, unconfigure ProxyHttp1.1 = 1. True when done.
bool ConfigureInternetExplorer(std::string_view proxy);
bool UnconfigureInternetExplorer();

// Cloakline's pair: configure writes ProxyHttp1.1 = 1 instead; each then starts Tunewright with
// "2config_invisible" or "3unconfig_invisible" so the other browsers follow. The connection name
// is taken and not used.
bool CloaklineConfigureInternetExplorer(std::string_view connection, std::string_view proxy);
bool CloaklineUnconfigureInternetExplorer();

// One named connection only (no registry writes, no Tunewright); nonzero on success.
int SetConnectionOptions(std::string_view connection, std::string_view proxy);
int DisableConnectionProxy(std::string_view connection);

// The connection in use; a LAN connection is named "DefaultConnectionSettings".
std::string GetCurrentConnectionName();

// The system values read and written here (current-user hive unless noted).
inline constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr const char* kAutoDialKey = "SOFTWARE\\Microsoft\\RAS AutoDial\\Default";  // HKLM

namespace detail {
// Shared by both programs' pairs: apply to the selected connections, notify, write a number.
void applyInternetSettings(bool configure, std::string_view proxy);
void notifyInternetSettings();
void writeInternetSettingsNumber(const char* value, std::uint32_t n);
}  // namespace detail

}  // namespace cl::browsercfg
