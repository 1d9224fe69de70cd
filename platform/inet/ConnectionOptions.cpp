/*
 * Stores and reads per-connection proxy options in the current-user hive, one subkey per
 * connection under kConnectionsKey, and maps the connection in use to its subkey. Flags travel as
 * the 4 raw bytes of a DWORD value, and server and bypass as NUL-terminated strings.
 * currentConnectionOptions asks the connection-name source for the active name, turns a name
 * containing the LAN marker into the LAN subkey and reads it. notifySettingsChanged passes those
 * options on to the desktop proxy unless following is switched off.
 */
#include "platform/inet/ConnectionOptions.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/base/Text.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/registry/Registry.h"

namespace cl::platform::inet {
namespace {

constexpr const char* kFlags = "Flags";
constexpr const char* kProxyServer = "ProxyServer";
constexpr const char* kProxyBypass = "ProxyBypass";
// The name reported while no source is set; any name containing it selects the LAN settings.
constexpr const char* kLanMarker = "LAN Connection";

std::mutex sourceMutex;
std::function<std::string()> connectionNameSource;
std::atomic<bool> desktopFollows{true};

// A backslash is the hive's path separator, so such a name would address a nested key; it gets
// nullopt, which makes set return false and query return empty options.
std::optional<std::string> keyOf(std::string_view connection) {
    if (connection.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(kConnectionsKey) + "\\" +
           std::string(connection.empty() ? std::string_view(kLanConnection) : connection);
}

// Only the two string types count; a missing value or any other type reads as absent.
std::optional<std::string> readText(const std::string& key, const char* name) {
    const auto v = Registry::queryValue(Hive::CurrentUser, key, name);
    if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return std::nullopt;
    return textOf(v->data);
}

}  // namespace

// Each write sits left of "&& ok", so it runs even after an earlier failure while ok still keeps
// any false.
bool setConnectionOptions(std::string_view connection, const ConnectionOptions& options) {
    const auto key = keyOf(connection);
    if (!key) return false;
    bool ok = Registry::createKey(Hive::CurrentUser, *key);
    if (options.flags) {
        char data[4];
        // The flags value is stored as its 4 in-memory bytes, the same layout
        // queryConnectionOptions copies back.
        std::memcpy(data, &*options.flags, 4);
        ok = Registry::setValue(Hive::CurrentUser, *key, kFlags, kRegDword,
                                std::string_view(data, 4)) &&
             ok;
    }
    // Appending '\0' stores the terminating NUL as part of the string data.
    if (options.proxyServer)
        ok = Registry::setValue(Hive::CurrentUser, *key, kProxyServer, kRegSz,
                                *options.proxyServer + '\0') &&
             ok;
    if (options.proxyBypass)
        ok = Registry::setValue(Hive::CurrentUser, *key, kProxyBypass, kRegSz,
                                *options.proxyBypass + '\0') &&
             ok;
    return ok;
}

ConnectionOptions queryConnectionOptions(std::string_view connection) {
    ConnectionOptions o;
    const auto key = keyOf(connection);
    if (!key) return o;
    const auto flags = Registry::queryValue(Hive::CurrentUser, *key, kFlags);
    // A Flags value of another type or size leaves flags empty.
    if (flags && flags->type == kRegDword && flags->data.size() == 4) {
        std::uint32_t n = 0;
        std::memcpy(&n, flags->data.data(), 4);
        o.flags = n;
    }
    o.proxyServer = readText(*key, kProxyServer);
    o.proxyBypass = readText(*key, kProxyBypass);
    return o;
}

bool notifySettingsChanged() {
    // With following off nothing is forwarded, and the call reports success.
    if (!desktopFollows.load()) return true;
    const ConnectionOptions o = currentConnectionOptions();
    // Flags 3 with server "h:8080" gives a proxy; flags 1, or the proxy bit without a stored
    // server, counts as direct.
    const bool proxy = o.flags && (*o.flags & kProxyTypeProxy) && o.proxyServer;
    return desktopproxy::follow(proxy, o.proxyServer.value_or(""), o.proxyBypass.value_or(""));
}

void setDesktopFollows(bool follows) {
    desktopFollows = follows;
}
void notifyRefresh() {}

void setConnectionNameSource(std::function<std::string()> source) {
    std::lock_guard lock(sourceMutex);
    connectionNameSource = std::move(source);
}

// The source is copied under the lock and called outside it, so a slow source or one that resets
// the source does not block or deadlock.
bool getConnectedState(std::string& connectionName) {
    std::function<std::string()> source;
    {
        std::lock_guard lock(sourceMutex);
        source = connectionNameSource;
    }
    connectionName = source ? source() : std::string(kLanMarker);
    return true;
}

// The default name "LAN Connection" is cleared to "", which keyOf maps to the LAN subkey.
ConnectionOptions currentConnectionOptions() {
    std::string name;
    getConnectedState(name);
    if (name.find(kLanMarker) != std::string::npos) name.clear();
    return queryConnectionOptions(name);
}

}  // namespace cl::platform::inet
