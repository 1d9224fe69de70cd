#include "platform/urlcache/UrlStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "platform/base/Prefix.h"
#include "platform/paths/Paths.h"

namespace cl::platform {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cache(url TEXT PRIMARY KEY, type INTEGER NOT NULL DEFAULT 1,"
    " size INTEGER NOT NULL DEFAULT 0, file TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS history(url TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '',"
    " visits INTEGER NOT NULL DEFAULT 1, last INTEGER NOT NULL DEFAULT 0);";

// Other processes (the browser side, a second cleaner) may write at the same moment.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::string UrlStore::databaseFile() {
    // Where the Windows folder resolves, in whatever case the drive spells it.
    const std::string file = Paths::toHost(Paths::windowsDir() + "\\system32\\urlcache.db");
    // A store made under the lower-case spelling by an earlier version moves over, rather
    // than being left behind while a new empty one is used.
    const std::string old = Prefix::driveC() + "/windows/system32/urlcache.db";
    std::error_code ec;
    if (file != old && !std::filesystem::exists(std::filesystem::symlink_status(file, ec)) &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(old, ec))) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        for (const char* side : {"-journal", ""})
            std::filesystem::rename(old + side, file + side, ec);
    }
    return file;
}

UrlStore::Connection::Connection(bool create) {
    const std::filesystem::path file = databaseFile();
    std::error_code ec;
    if (create) {
        std::filesystem::create_directories(file.parent_path(), ec);
    } else if (!std::filesystem::exists(file, ec)) {
        return;
    }
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

UrlStore::Connection::~Connection() {
    sqlite3_close(db_);
}

}  // namespace cl::platform
