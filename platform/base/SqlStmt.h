// A prepared SQLite statement that finalizes itself: the one wrapper of every module that
// keeps an SQLite file (the registry, the URL cache). Header-only; its users link SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cl::platform {

class SqlStmt {
  public:
    SqlStmt(sqlite3* db, const char* sql) {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~SqlStmt() { sqlite3_finalize(s_); }
    SqlStmt(const SqlStmt&) = delete;
    SqlStmt& operator=(const SqlStmt&) = delete;

    bool ok() const { return s_ != nullptr; }
    SqlStmt& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    SqlStmt& bind(int i, std::string_view v) {
        // An empty view may carry no pointer; bind it as an empty text, not NULL.
        sqlite3_bind_text(s_, i, v.data() ? v.data() : "", static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    SqlStmt& bindBlob(int i, std::string_view v) {
        sqlite3_bind_blob(s_, i, v.data() ? v.data() : "", static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(s_); }
    // A column's bytes as stored (text or blob); "" for NULL.
    std::string text(int col) const {
        const void* p = sqlite3_column_blob(s_, col);
        const int n = sqlite3_column_bytes(s_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }

  private:
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace cl::platform
