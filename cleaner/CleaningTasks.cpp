#include "cleaner/CleaningTasks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "cleaner/BrowserCleaner.h"
#include "cleaner/ProtectedStorage.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/security/Security.h"
#include "platform/urlcache/CacheFiles.h"
#include "platform/urlcache/UrlCache.h"
#include "platform/urlcache/UrlHistory.h"

namespace cl::cleaner {

namespace {

using platform::Hive;
using platform::Paths;
using platform::Registry;
using platform::SpecialFolder;

constexpr const char* kDesktopIni = "desktop.ini";
constexpr const char* kIndexDat = "index.dat";
constexpr std::uint64_t kIndexHeaderBytes = 64;
constexpr std::size_t kWipeBlockBytes = 10000;

constexpr const char* kTypedUrlsKey = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
constexpr const char* kIntelliFormsKey = "Software\\Microsoft\\Internet Explorer\\IntelliForms";

bool stopped(const CleanOptions& o) {
    return o.stop && o.stop->stopped();
}

void report(const CleanOptions& o, Trace::Kind kind, const std::string& name,
            std::uint64_t size = 0) {
    if (o.onTrace) o.onTrace(Trace{kind, name, -1, size, {}, {}});
}

// The size of a plain file in a folder (0 for anything else), for the report.
std::uint64_t sizeAt(int folderFd, const char* name) {
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Overwrites an index file past its header; true when there was something to overwrite and
// it was done (a dry run only looks).
bool wipeIndex(int folderFd, const std::string& name, bool dryRun) {
    platform::UniqueFd fd(
        ::openat(folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) <= kIndexHeaderBytes)
        return false;
    return dryRun || platform::zeroFileFrom(fd.get(), kIndexHeaderBytes, kWipeBlockBytes);
}

// Gives the owner write permission again, on the entry itself (never through a link).
void clearReadOnly(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
}

// Empties an open folder (hostFolder is its host path, for the report); true when nothing was
// left in it (so its parent may remove it). The walk goes by descriptors, name by name, and
// never through a symbolic link: a link is an entry to remove, not a way elsewhere. A listed
// name may hold a backslash or "..", and stays a name.
bool cleanTree(int folderFd, const std::string& hostFolder, bool deleteDesktopIni,
               bool wipeIndexDat, const CleanOptions& o) {
    const auto entries = Paths::listFd(folderFd);
    if (!entries) return false;
    bool emptied = true;
    for (const auto& e : *entries) {
        if (stopped(o)) return false;
        if (!deleteDesktopIni && platform::iequals(e.name, kDesktopIni)) {
            emptied = false;
            continue;
        }
        const std::string host = hostFolder + "/" + e.name;
        const char* name = e.name.c_str();
        if (e.isDir) {
            platform::UniqueFd sub(
                ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) {  // gone, or swapped for a link since the listing
                emptied = false;
                continue;
            }
            if (e.readOnly && !o.dryRun) clearReadOnly(sub.get());
            const bool inner = cleanTree(sub.get(), host, deleteDesktopIni, wipeIndexDat, o);
            const bool gone = o.dryRun ? inner : ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
            if (gone) report(o, Trace::Kind::Folder, host);
            emptied = emptied && gone;
            continue;
        }
        if (!e.isLink) {
            platform::UniqueFd file(
                ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // A file another program holds (locks) is in use: Windows would refuse to delete
            // it; a history index is still overwritten past its header.
            if (file && e.readOnly && !o.dryRun) clearReadOnly(file.get());
            if (wipeIndexDat && platform::iequals(e.name, kIndexDat) &&
                wipeIndex(folderFd, e.name, o.dryRun))
                report(o, Trace::Kind::IndexWipe, host);
            if (file && platform::fileInUse(file.get())) {
                emptied = false;
                continue;
            }
        }
        const std::uint64_t size = sizeAt(folderFd, name);
        const bool gone = o.dryRun || ::unlinkat(folderFd, name, 0) == 0;
        if (gone) report(o, Trace::Kind::File, host, size);
        emptied = emptied && gone;
    }
    return emptied;
}

std::string hiveName(Hive hive) {
    return hive == Hive::CurrentUser ? "HKCU\\" : "HKLM\\";
}

void deleteKey(Hive hive, const std::string& key, const CleanOptions& o) {
    if (!Registry::keyExists(hive, key)) return;
    const std::string shown = hiveName(hive) + Registry::displayPath(hive, key).value_or(key);
    if (o.dryRun || platform::Security::deleteKeyTree(hive, key))
        report(o, Trace::Kind::RegistryKey, shown);
}

void cleanSpecialFolder(SpecialFolder id, bool wipeIndexDat, const CleanOptions& o) {
    if (const auto folder = Paths::specialFolder(id)) CleanFolder(*folder, false, wipeIndexDat, o);
}

void taskHistory(const CleanOptions& o) {
    const auto pages = platform::UrlHistory::entries();
    if (o.dryRun || platform::UrlHistory::ClearHistory())
        for (const auto& p : pages)
            report(o, Trace::Kind::HistoryPage, p.url);
    CleanFolder(Paths::windowsDir() + "\\History", false, true, o);
    cleanSpecialFolder(SpecialFolder::History, true, o);
    // The temporary folder ends with a backslash, so this path holds a doubled one.
    CleanFolder(Paths::tempDir() + "\\History", false, true, o);
}

void taskTypedUrls(const CleanOptions& o) {
    deleteKey(Hive::CurrentUser, kTypedUrlsKey, o);
}

void taskTemporaryFiles(const CleanOptions& o) {
    DeleteCacheEntries(false, o);
    cleanSpecialFolder(SpecialFolder::TemporaryInternetFiles, false, o);
    CleanFolder(Paths::tempDir() + "\\Temporary Internet Files", false, false, o);
}

void taskCookies(const CleanOptions& o) {
    DeleteCacheEntries(true, o);
    cleanSpecialFolder(SpecialFolder::Cookies, false, o);
    CleanFolder(Paths::tempDir() + "\\Cookies", false, false, o);
}

void taskFormData(const CleanOptions& o) {
    const auto removed = [&](Hive hive, const std::string& key) {
        report(o, Trace::Kind::RegistryKey, hiveName(hive) + key);
    };
    ProtectedStorage::clearUserData(o.dryRun, removed);
}

void taskPasswords(const CleanOptions& o) {
    deleteKey(Hive::CurrentUser, kIntelliFormsKey, o);
}

}  // namespace

const char* const kTaskSwitch[kTaskCount] = {
    core::settings::kIClean1, core::settings::kIClean2, core::settings::kIClean3,
    core::settings::kIClean4, core::settings::kIClean5, core::settings::kIClean6,
};

const char* traceKindName(Trace::Kind kind) {
    switch (kind) {
        case Trace::Kind::HistoryPage:
            return "history";
        case Trace::Kind::CacheEntry:
            return "cache entry";
        case Trace::Kind::File:
            return "file";
        case Trace::Kind::Folder:
            return "folder";
        case Trace::Kind::IndexWipe:
            return "index wipe";
        case Trace::Kind::RegistryKey:
            return "key";
        case Trace::Kind::BrowserData:
            return "browser data";
        case Trace::Kind::BrowserSkip:
            return "skipped";
    }
    return "";
}

void RunCleaningTasks(const CleanOptions& options) {
    using Task = void (*)(const CleanOptions&);
    static constexpr Task kTasks[kTaskCount] = {taskHistory, taskTypedUrls, taskTemporaryFiles,
                                                taskCookies, taskFormData,  taskPasswords};
    TaskSwitches on{};
    for (int i = 0; i < kTaskCount; ++i)
        on[i] = core::RegDwordValue(kTaskSwitch[i], 0).Get() == 1;
    for (int i = 0; i < kTaskCount; ++i) {
        if (stopped(options)) return;
        if (!on[i]) continue;
        CleanOptions tagged = options;
        if (options.onTrace)
            tagged.onTrace = [&options, i](const Trace& t) {
                Trace c = t;
                c.task = i;
                options.onTrace(c);
            };
        kTasks[i](tagged);
    }
    // Then the desktop's browsers, profile by profile.
    if (!stopped(options)) cleanBrowsers(on, options);
}

void CleanFolder(const std::string& folder, bool deleteDesktopIni, bool wipeIndexDat,
                 const CleanOptions& options) {
    // No link is followed on the way to the folder either, the folder itself included.
    const platform::UniqueFd fd = Paths::openNoLinks(folder, O_RDONLY | O_DIRECTORY);
    if (fd) cleanTree(fd.get(), Paths::toHost(folder), deleteDesktopIni, wipeIndexDat, options);
}

void CleanFolderFd(int folderFd, const std::string& hostFolder, const CleanOptions& options) {
    cleanTree(folderFd, hostFolder, true, false, options);
}

void WipeIndexFile(const std::string& folder, const std::string& name) {
    const platform::UniqueFd fd = Paths::openNoLinks(folder, O_RDONLY | O_DIRECTORY);
    if (fd) wipeIndex(fd.get(), name, false);
}

void DeleteCacheEntries(bool cookies, const CleanOptions& options) {
    for (const auto& e : platform::UrlCache::entries()) {
        if (stopped(options)) return;
        const bool isCookie = (e.type & platform::kCookieCacheEntry) != 0;
        if (isCookie != cookies) continue;
        if (options.dryRun || platform::UrlCache::deleteEntry(e.sourceUrl))
            report(options, Trace::Kind::CacheEntry, e.sourceUrl);
    }
}

std::string UserSidText(const platform::Sid& sid) {
    std::string text =
        platform::format("S-1-%lu", static_cast<unsigned long>(sid.authority & 0xFF));
    for (const auto sub : sid.subAuthorities)
        text += platform::format("-%lu", static_cast<unsigned long>(sub));
    return text;
}

std::string UserSidText() {
    return UserSidText(platform::Sid::currentUser());
}

}  // namespace cl::cleaner
