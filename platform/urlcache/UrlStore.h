// Where the URL cache and the URL history live: one SQLite file on the prefix's drive,
// outside every folder the cleaner empties, shared by every process of the prefix.
#pragma once

#include <string>

struct sqlite3;

namespace cl::platform {

class UrlStore {
  public:
    // urlcache.db in the Windows folder's system32 (C:\WINDOWS\system32 on the drive)
    static std::string databaseFile();

    // An open connection with the tables made; closes itself. With create false a missing
    // file is not made and the connection stays empty (nothing stored yet).
    class Connection {
      public:
        explicit Connection(bool create);
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        sqlite3* get() const { return db_; }
        explicit operator bool() const { return db_ != nullptr; }

      private:
        sqlite3* db_ = nullptr;
    };
};

}  // namespace cl::platform
