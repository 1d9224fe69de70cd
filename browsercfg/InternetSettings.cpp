/*
 * Applies Internet Explorer's per-connection proxy options through the platform inet library and
 * writes numbers under the user's Internet Settings key. Configure and unconfigure choose their
 * connections from the auto-dial values, apply the same options to each, then send the change
 * notices. The single-connection calls skip that selection and the registry writes, and they alone
 * report the library's result.
 */
#include "browsercfg/InternetSettings.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/inet/ConnectionOptions.h"

namespace cl::browsercfg {

namespace {

namespace inet = platform::inet;
using platform::Hive;

constexpr const char* kBypass = "local";
constexpr std::uint32_t kFlagsProxy = inet::kProxyTypeDirect | inet::kProxyTypeProxy;  // 3
constexpr std::uint32_t kFlagsDirect = inet::kProxyTypeDirect;                         // 1
// Connection names of this length or more are cut to 1023 characters, one under the buffer size.
constexpr std::size_t kConnectionNameBuffer = 1024;

// Joins key and value name with a backslash, so kInternetSettingsKey with "EnableAutodial" gives
// one path ending in "\EnableAutodial".
std::string settingPath(const char* key, const char* value) {
    return std::string(key) + "\\" + value;
}

std::uint32_t readUserNumber(const char* value) {
    return core::RegDwordValue(settingPath(kInternetSettingsKey, value), 0, Hive::CurrentUser)
        .Get();
}

// A value that already holds n is left as it is: the stored result is the same.
void writeUserNumber(const char* value, std::uint32_t n) {
    core::RegDwordValue(settingPath(kInternetSettingsKey, value), 0, Hive::CurrentUser).Set(n);
}

inet::ConnectionOptions configureOptions(std::string_view proxy) {
    inet::ConnectionOptions o;
    o.flags = kFlagsProxy;
    o.proxyServer = std::string(proxy);
    o.proxyBypass = kBypass;
    return o;
}

inet::ConnectionOptions unconfigureOptions() {
    inet::ConnectionOptions o;
    o.flags = kFlagsDirect;
    return o;
}

// The connections the auto-dial settings select, the dial-up one before the LAN ("" = LAN).
// The library's result of each apply is not looked at, as the steps that follow run anyway.
void applyToSelectedConnections(const inet::ConnectionOptions& options) {
    // Only the exact value 1 turns auto-dial on here; then the default dial-up entry is set, and
    // the LAN as well only when NoNetAutodial is also 1.
    if (readUserNumber("EnableAutodial") == 1) {
        const std::string dialUp =
            core::RegStringValue(settingPath(kAutoDialKey, "DefaultInternet"), "").Get();
        inet::setConnectionOptions(dialUp, options);
        if (readUserNumber("NoNetAutodial") == 1) inet::setConnectionOptions("", options);
    } else {
        inet::setConnectionOptions("", options);
    }
}

}  // namespace

namespace detail {

void notifyInternetSettings() {
    inet::notifySettingsChanged();
    inet::notifyRefresh();
}

void applyInternetSettings(bool configure, std::string_view proxy) {
    applyToSelectedConnections(configure ? configureOptions(proxy) : unconfigureOptions());
}

void writeInternetSettingsNumber(const char* value, std::uint32_t n) {
    writeUserNumber(value, n);
}

}  // namespace detail

using detail::notifyInternetSettings;

std::string relayProxyText() {
    return "127.0.0.1:" + std::to_string(core::RegDwordValue(core::settings::kLocalPort).Get());
}

bool ConfigureInternetExplorer(std::string_view proxy) {
    applyToSelectedConnections(configureOptions(proxy));
    notifyInternetSettings();
    writeUserNumber("EnableHttp1_1", 1);
    return true;
}

bool UnconfigureInternetExplorer() {
    applyToSelectedConnections(unconfigureOptions());
    notifyInternetSettings();
    writeUserNumber("ProxyHttp1.1", 1);
    return true;
}

int SetConnectionOptions(std::string_view connection, std::string_view proxy) {
    // The notices are sent even when the set fails, and the library's result is turned into 1 or
    // 0.
    const bool ok = inet::setConnectionOptions(connection, configureOptions(proxy));
    notifyInternetSettings();
    return ok ? 1 : 0;
}

int DisableConnectionProxy(std::string_view connection) {
    const bool ok = inet::setConnectionOptions(connection, unconfigureOptions());
    notifyInternetSettings();
    return ok ? 1 : 0;
}

std::string GetCurrentConnectionName() {
    std::string name;
    inet::getConnectedState(name);
    if (name.size() >= kConnectionNameBuffer) name.resize(kConnectionNameBuffer - 1);
    // Any name that contains "LAN Connection" anywhere, matched case-sensitively, is replaced by
    // the library's LAN name.
    if (name.find("LAN Connection") != std::string::npos) return inet::kLanConnection;
    return name;
}

}  // namespace cl::browsercfg
