// What platform/ is told about this product, as it knows none of it.
#pragma once

#include <string>
#include <vector>

namespace cl::core {

// Where the desktops' own proxy settings are kept while they point at the relay (current-user
// hive, one subkey per desktop).
inline constexpr const char* kDesktopProxyKey = "Software\\Cloakline\\DesktopProxy";
// Our programs: a listener on the relay port run by one of them is ours.
inline const std::vector<std::string> kOwnPrograms = {"cloakline", "cloakline-cli", "clservice",
                                                      "tunewright"};

// The keyring's items of proxy passwords are filed under this schema.
inline constexpr const char* kProxyKeyringSchema = "org.cloakline.Cloakline.Proxy";

// Hands both to platform/desktopproxy. ensureInstalled() does it, so every program has told
// it before it touches a desktop.
void configureDesktopProxy();

// While it lives, the connection's options may change without the desktop following them:
// the flips around our own requests, which only our own sessions read.
class DesktopStaysPut {
  public:
    DesktopStaysPut();
    ~DesktopStaysPut();
    DesktopStaysPut(const DesktopStaysPut&) = delete;
    DesktopStaysPut& operator=(const DesktopStaysPut&) = delete;
};

}  // namespace cl::core
