// The registry: the live state every process of a prefix shares, kept in the
// prefix's registry.db (SQLite, WAL). Two hives; key paths and value names compare ignoring
// case and are shown as created. A write is one transaction, so no reader sees half of it.
//
// Reads are cached per thread and per process and served without any SQL while no process
// of the prefix has written since: every write bumps a counter in a shared memory file of
// the prefix (run/registry.seq), and a read first compares that counter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cl::platform {

enum class Hive : int { LocalMachine = 0, CurrentUser = 1 };

// Value types, with the numbers stored files and callers use (REG_SZ is 1, REG_DWORD 4).
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

struct RegValue {
    std::uint32_t type = kRegNone;
    std::string data;  // the stored bytes; REG_SZ keeps its terminating NUL
    bool operator==(const RegValue&) const = default;
};

// A text value's text (REG_SZ, REG_EXPAND_SZ): its bytes up to the first NUL.
inline std::string textOf(std::string_view data) {
    return std::string(data.substr(0, data.find('\0')));
}

class Registry {
  public:
    // Key paths are backslash-separated ("Software\Vendor\Product"); leading and trailing
    // backslashes are ignored; the empty path is the hive's root, which always exists.

    static bool keyExists(Hive hive, std::string_view keyPath);
    // Creates the key and every missing ancestor; true when the key exists afterwards.
    static bool createKey(Hive hive, std::string_view keyPath);
    // nullopt when the key or the value does not exist (or the store cannot be opened).
    static std::optional<RegValue> queryValue(Hive hive, std::string_view keyPath,
                                              std::string_view name);
    // Creates the key when missing and sets the value, in one transaction.
    static bool setValue(Hive hive, std::string_view keyPath, std::string_view name,
                         std::uint32_t type, std::string_view data);
    static bool deleteValue(Hive hive, std::string_view keyPath, std::string_view name);

    // Called for each key of a tree that carries a security blob; false refuses the delete.
    using DeleteCheck = std::function<bool(std::string_view keyPath, std::string_view security)>;
    // Deletes the key, its values and all its subkeys, all or nothing. False when the key does
    // not exist, is a hive root, or the check refuses one of its keys.
    static bool deleteTree(Hive hive, std::string_view keyPath, const DeleteCheck& check = {});

    // Direct subkeys (names as created), ordered by their names ignoring case.
    static std::vector<std::string> enumKeys(Hive hive, std::string_view keyPath);
    // Values of a key (names as created) in the order they were first written.
    static std::vector<std::pair<std::string, RegValue>> enumValues(Hive hive,
                                                                    std::string_view keyPath);
    // The key path with each component as created; nullopt when missing.
    static std::optional<std::string> displayPath(Hive hive, std::string_view keyPath);

    // The opaque security blob stored with a key (empty when none was set); nullopt when the
    // key does not exist.
    static std::optional<std::string> keySecurity(Hive hive, std::string_view keyPath);
    static bool setKeySecurity(Hive hive, std::string_view keyPath, std::string_view security);

    // The prefix-wide change counter (for tests, benchmarks and writers that skip a value
    // nobody changed). When the counter cannot be used, every call returns a new number.
    static std::uint64_t changeCounter();
    // Drops this process's caches and its connection (tests; a new prefix needs no call).
    static void closeForTests();
    // The uncached read, for benchmarks that price what the cache saves.
    static std::optional<RegValue> queryValueUncached(Hive hive, std::string_view keyPath,
                                                      std::string_view name);
};

}  // namespace cl::platform
