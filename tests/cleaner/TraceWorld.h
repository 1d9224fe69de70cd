// A drive and registry holding every kind of browser trace the cleaner removes, plus things
// it must leave (desktop.ini files, a document, neighbouring keys), and a probe telling which
// kinds of trace remain.
#pragma once

#include <set>
#include <string>

namespace cl::test {

class TraceWorld {
  public:
    // Builds the traces in the current prefix.
    TraceWorld();

    // Trace groups, one or two per task:
    //  1 "history pages", "history files"      2 "typed urls"
    //  3 "cache pages", "temp files"           4 "cookie entries", "cookie files"
    //  5 "forms user key", "forms machine key" 6 "intelliforms"
    // and "bystanders" (never removed: desktop.ini everywhere, My Documents, other keys).
    std::set<std::string> remaining() const;
    static std::set<std::string> allGroups();
    static std::set<std::string> groupsOfTask(int task);  // 1..6

    // Host path of a Windows path.
    static std::string host(const std::string& windowsPath);
    // Writes a file at a Windows path (folders made).
    static void put(const std::string& windowsPath, const std::string& bytes);
    // A Chromium profile in HOME whose Cookies database holds these rows (SQL values, as in
    // "('a.test','s','1')"); its folder, or "" when the database could not be made.
    static std::string chromiumProfileWithCookies(const std::string& home, const std::string& rows);

    // The folders the tasks clean.
    static std::string historyFolders[3];
    static std::string tempFolders[2];
    static std::string cookieFolders[2];
};

}  // namespace cl::test
