// Private to the module: a prepared SQLite statement that finalizes itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cl::platform {

class UrlStmt {
  public:
    UrlStmt(sqlite3* db, const char* sql) {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~UrlStmt() { sqlite3_finalize(s_); }
    UrlStmt(const UrlStmt&) = delete;
    UrlStmt& operator=(const UrlStmt&) = delete;
    bool ok() const { return s_ != nullptr; }
    void bind(int i, std::string_view v) {
        // An empty view may carry no pointer; bind it as an empty text, not NULL.
        sqlite3_bind_text(s_, i, v.data() ? v.data() : "", static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    int step() { return sqlite3_step(s_); }
    std::string text(int c) const {
        const auto* p = sqlite3_column_text(s_, c);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
                 : std::string();
    }
    std::int64_t integer(int c) const { return sqlite3_column_int64(s_, c); }

  private:
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace cl::platform
