// GNOME's proxy settings (schema org.gnome.system.proxy), which GNOME, the desktops sharing
// its schema, GIO programs and Chromium follow. Read and written through GSettings, so the
// backend the desktop uses (dconf, or the keyfile backend) gets the change as from any
// other program.
#pragma once

#include "platform/desktopproxy/DesktopSettings.h"

namespace cl::platform::desktopproxy {

class GnomeProxy : public DesktopSettings {
  public:
    const char* name() const override { return "GNOME"; }
    bool present() const override;
    std::optional<std::string> save() override;
    bool apply(const ProxyTarget& target, std::string* written) override;
    bool restore(const std::string& saved, const std::string& written) override;
    std::string describe() override;
    std::optional<std::string> pointsAt() override;
};

}  // namespace cl::platform::desktopproxy
