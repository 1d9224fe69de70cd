// The files of an update in the application folder: the installed program, its backup while a
// download is under way, and the download itself until its signature is checked.
//
// The backup is a copy, so the installed program stays in place (and startable for the
// "5IE_config" that follows a download) until a checked file replaces it in one rename.
#pragma once

#include <string>

namespace cl::update {

class UpdateFiles {
  public:
    explicit UpdateFiles(std::string appPath) : appPath_(std::move(appPath)) {}

    std::string installed() const;  // AppPath + "Tunewright.exe"
    std::string backup() const;     // AppPath + "Tmp" + "Tunewright.exe"
    std::string partial() const;    // AppPath + "Tunewright.exe.download"

    // Copies the installed program to the backup, when there is one.
    void makeBackup() const;
    // Moves the checked download over the installed program, executable. False when it could
    // not (the installed program is then unchanged).
    bool install() const;
    // Puts the backup back in place of the installed program (when there is a backup) and
    // removes any download left behind.
    void rollBack() const;
    // Deletes the backup: the installed program is the one to keep.
    void dropBackup() const;
    void removePartial() const;

  private:
    std::string appPath_;
};

}  // namespace cl::update
