// KDE Plasma's proxy settings: the [Proxy Settings] group of kioslaverc in the user's config
// folder ($XDG_CONFIG_HOME, else ~/.config), which KIO programs and Chromium on KDE follow.
// The file is edited line by line so everything else in it stays as it was; after a change a
// reparse notice goes out on the session bus, when there is one, for programs that run.
#pragma once

#include <string>
#include <string_view>

#include "platform/desktopproxy/DesktopSettings.h"

namespace cl::platform::desktopproxy {

class KdeProxy : public DesktopSettings {
  public:
    const char* name() const override { return "KDE"; }
    // kioslaverc exists, or the session is a KDE one.
    bool present() const override;
    // The file's bytes, prefixed "+" (or "-" alone when it did not exist).
    std::optional<std::string> save() override;
    // written: the file as written, so a restore can tell whether anyone changed it since.
    // False also when the file was written but KDE would not read the proxy from it (keys
    // locked against change).
    bool apply(const ProxyTarget& target, std::string* written) override;
    // The saved file back byte for byte when nobody changed it since; otherwise only the
    // proxy group goes back, and the rest keeps the other writer's changes.
    bool restore(const std::string& saved, const std::string& written) override;
    std::string describe() override;
    std::optional<std::string> pointsAt() override;

    static std::string file();  // the kioslaverc path
};

namespace kde {
// The text with the group's keys set (group added when missing, keys replaced in place or
// added at the group's end).
std::string setKeys(std::string_view text, std::string_view group,
                    const std::vector<std::pair<std::string, std::string>>& keys);
// The group's lines (header included, up to the next group), or nullopt when missing.
std::optional<std::string> groupBlock(std::string_view text, std::string_view group);
// The text with the group replaced by block ("" removes it; added at the end when missing).
std::string replaceGroup(std::string_view text, std::string_view group, std::string_view block);
// The value of a key of the group as KConfig reads it (every group of the name, the last
// entry winning over earlier unlocked ones), or nullopt. The other functions work on the
// last group of the name, the one whose keys count.
std::optional<std::string> value(std::string_view text, std::string_view group,
                                 std::string_view key);
}  // namespace kde

}  // namespace cl::platform::desktopproxy
