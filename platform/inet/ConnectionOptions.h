// The per-connection proxy options that the preconfigured access type follows: one set for
// the LAN settings and one per named (dial-up) connection, kept in the current-user hive
// under kConnectionsKey, one subkey per connection (the LAN's is "DefaultConnectionSettings").
// The browser configuration writes them; every preconfigured session reads them at send time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cl::platform::inet {

inline constexpr const char* kConnectionsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
// The subkey of the LAN settings; also the name the connected-state query maps the LAN to.
inline constexpr const char* kLanConnection = "DefaultConnectionSettings";

// Connection flag bits.
inline constexpr std::uint32_t kProxyTypeDirect = 1;
inline constexpr std::uint32_t kProxyTypeProxy = 2;

// An option list: only the options present are set or were found.
struct ConnectionOptions {
    std::optional<std::uint32_t> flags;      // kProxyType* bits
    std::optional<std::string> proxyServer;  // "host:port"
    std::optional<std::string> proxyBypass;  // e.g. "local" or "<local>"
    bool operator==(const ConnectionOptions&) const = default;
};

// connection: a connection name; "" means the LAN settings. A name with a backslash is
// refused. Writes the given options in turn; true when every write succeeded.
bool setConnectionOptions(std::string_view connection, const ConnectionOptions& options);
// What is stored for the connection (missing options stay empty).
ConnectionOptions queryConnectionOptions(std::string_view connection);

// The settings-changed and refresh notifications. Sessions read the options at each send,
// so they need no notice; the desktop's own proxy settings (GNOME, KDE) do: at the
// settings-changed notice they follow the connection in use, pointed at its proxy or given
// the user's own settings back when it is direct. False when a desktop did not follow.
bool notifySettingsChanged();
void notifyRefresh();
// Whether the desktop follows at the notice (on by default). Off for the flips around the
// program's own requests, which only its own sessions need.
void setDesktopFollows(bool follows);

// The connected-state query: true and the name of the connection in use, as the source given
// by the program tells it ("LAN Connection" until one is given).
bool getConnectedState(std::string& connectionName);
void setConnectionNameSource(std::function<std::string()> source);

// The options the preconfigured access uses now: those of the connection in use (a name
// containing "LAN Connection" means the LAN settings).
ConnectionOptions currentConnectionOptions();

}  // namespace cl::platform::inet
