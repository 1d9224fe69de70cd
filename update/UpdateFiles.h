// The files of an update in the application folder: the installed program, its backup while a
// download is under way, and the download itself until its signature is checked.
//
// The backup is a copy, so the installed program stays in place (and startable for the
// "5IE_config" that follows a download) until a checked file replaces it in one rename.
// Every name written here is made new (O_EXCL) and renamed into place, so no link planted at
// one of the names is ever followed; an update holds a lock in run/ from its start to its
// commit or roll-back, so two updaters of one prefix never mix their files.
#pragma once

#include <string>

#include "platform/base/UniqueFd.h"

namespace cl::update {

class UpdateFiles {
  public:
    explicit UpdateFiles(std::string appPath) : appPath_(std::move(appPath)) {}

    std::string installed() const;  // AppPath + "Tunewright.exe"
    std::string backup() const;     // AppPath + "Tmp" + "Tunewright.exe"

    // The update lock of the prefix, taken without waiting; invalid when another update
    // holds it. Held until the descriptor is closed.
    static platform::UniqueFd lock();
    // Removes downloads and copies that an update killed midway left (call with the lock).
    void removeLeftovers() const;

    // Copies the installed program to the backup, when there is one.
    void makeBackup() const;
    // A new, empty file for the download (its name in name); invalid on failure.
    platform::UniqueFd createDownload(std::string& name) const;
    // Moves the checked download (open as fd, named name) over the installed program,
    // executable. False when it could not, or when the file that arrived under the installed
    // name is not that very file (the installed program is then removed, for the roll-back).
    bool install(int fd, const std::string& name) const;
    // Puts the backup back in place of the installed program (when there is a backup).
    void rollBack() const;
    // Deletes the backup: the installed program is the one to keep.
    void dropBackup() const;

  private:
    std::string appPath_;
};

}  // namespace cl::update
