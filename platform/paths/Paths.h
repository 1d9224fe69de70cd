// The fixed Windows paths the code names ("C:\Documents and Settings\<user>\...", the
// Windows folder, the temporary folder, the special folders) mapped onto the prefix's
// drive_c/, like a Wine drive. A few folders are mounted onto the real browser folders of
// the user's home, so that browser edits reach the browsers actually in use:
//
//   ...\<user>\Application Data\Mozilla\Firefox\Profiles  -> ~/.mozilla/firefox
//                                  (or ~/.config/mozilla/firefox when that one is missing)
//   ...\<user>\Application Data\Opera\Opera\profile       -> ~/.opera
//   ...\<user>\Application Data\Netscape                  -> ~/.netscape
//
// Windows paths compare ignoring case and accept "\" and "/"; each component is matched
// against the existing host entries ignoring case. Listings come sorted ignoring case, so no
// choice of a file depends on the file system's hash order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace cl::platform {

enum class SpecialFolder {
    History,                 // ...\<user>\Local Settings\History
    TemporaryInternetFiles,  // ...\<user>\Local Settings\Temporary Internet Files
    Cookies,                 // ...\<user>\Cookies
    AppData,                 // ...\<user>\Application Data
};

// One entry of a folder listing ("." and ".." are never listed).
struct DirEntry {
    std::string name;
    bool isDir = false;     // a symbolic link counts as a file, so tree walks stay in the tree
    bool isLink = false;    // a symbolic link
    bool readOnly = false;  // the owner may not write it
};

// Where a Windows path leads on the host: a root that is ours (the drive's root, or the host
// folder of a mount; "/" for a host path), and the names below it, each matched to an
// existing entry ignoring case (from the first missing one on, as given).
struct HostRoute {
    std::string root;
    std::vector<std::string> names;
    std::string hostPath() const;  // root + "/" + names
};

// A Windows folder shown on a host folder.
struct Mount {
    std::string windowsPath;
    std::string hostPath;
};

class Paths {
  public:
    // The logged-on user's name (password database entry of the real uid; at most 256 bytes).
    static std::string userName();
    // The user's home folder on the host ($HOME, else the password database's).
    static std::string homeDir();

    // "C:\Documents and Settings\<user>".
    static std::string profileDir();
    // "C:\WINDOWS".
    static std::string windowsDir();
    // "...\<user>\Local Settings\Temp\", with its trailing backslash as the system gives it.
    static std::string tempDir();
    // The Windows path of a special folder; nullopt when the system names none.
    static std::optional<std::string> specialFolder(SpecialFolder id);

    // Host folder holding the Firefox profiles and profiles.ini.
    static std::string firefoxRoot();
    // The mounts in force now (they follow HOME), most specific first.
    static std::vector<Mount> mounts();

    // Host path of a Windows path: "C:\..." goes into drive_c/ or a mount; "." and ".." are
    // folded without leaving the drive; a host path ("/...") is kept (separators made "/").
    // Empty for anything else (relative paths, other drives).
    static std::string toHost(std::string_view windowsPath);
    // The same, as a root and the names below it; nullopt where toHost gives "".
    static std::optional<HostRoute> route(std::string_view windowsPath);
    // Opens what a Windows path names (flags as for open; O_NOFOLLOW is added) by walking its
    // route from the root one name at a time, so that no symbolic link below the root is
    // followed; invalid when a name is missing or a link. The root itself may be a link (the
    // mounts onto the browsers' folders are ours).
    static UniqueFd openNoLinks(std::string_view windowsPath, int flags);

    // Entries of a Windows folder whose names match pattern ("*", "*.*", "prefs.js", "?"),
    // sorted ignoring case; nullopt when the folder cannot be listed.
    static std::optional<std::vector<DirEntry>> list(std::string_view windowsFolder,
                                                     std::string_view pattern = "*");
    // The same for a host folder.
    static std::optional<std::vector<DirEntry>> listHost(const std::string& hostFolder,
                                                         std::string_view pattern = "*");
    // The entries of an open folder (all names), sorted as list() sorts them.
    static std::optional<std::vector<DirEntry>> listFd(int folderFd);
    // Wildcard match as the Windows file functions do it: ignoring case, "*" and "?", and a
    // trailing ".*" also matching names without an extension.
    static bool matches(std::string_view name, std::string_view pattern);
    // Sets or clears the read-only attribute (the owner's write permission) of a host path.
    static bool setReadOnly(const std::string& hostPath, bool readOnly);

    // Creates the drive's standard folders (Windows, temporary, special folders).
    static bool ensureDriveFolders();
};

}  // namespace cl::platform
