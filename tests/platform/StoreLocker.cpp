// registry_locker READY_FILE: opens the prefix's registry.db with plain SQLite, takes the
// write lock (BEGIN IMMEDIATE), creates READY_FILE and holds the lock until it is terminated,
// as another program writing the store for a long time would.
#include <signal.h>
#include <sqlite3.h>

#include <cstdio>

#include "platform/base/Prefix.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using cl::platform::Prefix;
    if (!Prefix::ensureCreated()) return 1;
    sqlite3* db = nullptr;
    if (sqlite3_open(Prefix::registryFile().c_str(), &db) != SQLITE_OK) return 1;
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "registry_locker: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    if (FILE* f = std::fopen(argv[1], "w")) std::fclose(f);
    // Held until SIGTERM ends the process; the lock goes with it.
    sigset_t none;
    sigemptyset(&none);
    for (;;)
        sigsuspend(&none);
}
