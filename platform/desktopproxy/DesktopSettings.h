// One desktop's proxy settings as the desktop proxy module drives them: read what the user
// has, point them at a proxy, put the user's back. Each desktop keeps its own format for what
// it saves; the module stores that text in the registry and hands it back unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cl::platform::desktopproxy {

// Where the desktop is pointed: one proxy for http and https, and the hosts that go direct.
struct ProxyTarget {
    std::string host;
    int port = 0;
    std::vector<std::string> bypass;
};

class DesktopSettings {
  public:
    virtual ~DesktopSettings() = default;
    // "GNOME", "KDE": the name shown and the registry subkey of the saved settings.
    virtual const char* name() const = 0;
    // The settings can be reached and written here.
    virtual bool present() const = 0;
    // The user's settings as a text to keep; nullopt when they cannot be read.
    virtual std::optional<std::string> save() = 0;
    // Points the settings at target. written (may be null) receives what a later restore
    // needs besides the saved text ("" when nothing).
    virtual bool apply(const ProxyTarget& target, std::string* written) = 0;
    // Puts back what save() returned; written is what apply() gave (maybe "").
    virtual bool restore(const std::string& saved, const std::string& written) = 0;
    // What the settings say now, one line.
    virtual std::string describe() = 0;
    // "host:port" that plain web requests go to as the settings stand now, read back from
    // where the desktop reads them; nullopt when they go direct (or nowhere we can tell).
    virtual std::optional<std::string> pointsAt() = 0;
};

}  // namespace cl::platform::desktopproxy
