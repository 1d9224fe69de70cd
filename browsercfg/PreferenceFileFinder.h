// A file search over a folder tree, as the browser edits use it to find a profile's prefs.js.
// The folder list is built depth first, each folder after all its sub-folders, siblings in the
// platform's listing order (sorted ignoring case), the root itself last; files are then looked
// up folder by folder in that order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cl::browsercfg {

class PreferenceFileFinder {
  public:
    // The root is a Windows path (or a host path); trailing "\" and "/" are stripped. With
    // recursive set the folder list holds the whole tree, otherwise the root alone. A root that
    // cannot be listed gives an empty folder list.
    void setRoot(std::string_view root, bool recursive);
    // Appends the host path of every file (not folder) of that name, folder by folder.
    void find(std::string_view fileName);
    void clear();

    // Host path of the root ("" when it maps to nothing).
    const std::string& root() const { return root_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::vector<std::string>& results() const { return results_; }

  private:
    void addTree(const std::string& folder, int depth);

    std::string root_;
    std::vector<std::string> folders_;
    std::vector<std::string> results_;
};

}  // namespace cl::browsercfg
