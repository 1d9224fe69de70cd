// Security identifiers and the access lists stored with registry keys.
//
// The user is S-1-22-1-<uid> (the usual mapping of a Unix uid); the user's groups are
// S-1-22-2-<gid>, and Everyone (S-1-1-0) applies to all. A key's security holds an owner and
// an optional access list of allow/deny entries, evaluated in order (the first entry that
// names a requested right decides it): a key without a list grants everything, an empty list
// grants nothing. The owner may always read and change the list, and the user may always take
// ownership of a key: the prefix is the user's own, as an administrator's machine is.
//
// Stored with the key as text, one item per line:
//   owner S-1-22-1-1000
//   dacl                                  (present when the key has a list)
//   allow 3 0x000f003f S-1-22-1-1000      (type, inheritance flags, access mask, identifier)
//   deny 0 0x00010000 S-1-1-0
// A blob that does not read back is taken as an empty list, so damage never opens a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace cl::platform {

// Access rights of keys, with the bit values stored access lists use.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kAccessDelete = 0x00010000;
inline constexpr std::uint32_t kReadControl = 0x00020000;
inline constexpr std::uint32_t kWriteDac = 0x00040000;
inline constexpr std::uint32_t kWriteOwner = 0x00080000;
inline constexpr std::uint32_t kKeyAllAccess = 0x000F003F;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
// Inheritance flags of an entry.
inline constexpr std::uint8_t kObjectInherit = 0x01;
inline constexpr std::uint8_t kContainerInherit = 0x02;
inline constexpr std::uint8_t kInheritOnly = 0x08;  // for subkeys only, not this key

struct Sid {
    std::uint64_t authority = 0;  // 48 bits
    std::vector<std::uint32_t> subAuthorities;

    // "S-1-<authority>-<sub>-<sub>..."
    std::string text() const;
    static std::optional<Sid> parse(std::string_view text);
    static Sid currentUser();  // S-1-22-1-<uid>
    static Sid localSystem();  // S-1-5-18
    static Sid everyone();     // S-1-1-0
    bool operator==(const Sid&) const = default;
};

struct Ace {
    bool allow = true;
    std::uint8_t flags = 0;  // inheritance flags
    std::uint32_t mask = 0;
    Sid sid;
    bool operator==(const Ace&) const = default;
};

struct KeySecurity {
    std::optional<Sid> owner;
    std::optional<std::vector<Ace>> dacl;  // nullopt: no list, everything granted

    std::string encode() const;
    static KeySecurity decode(std::string_view blob);
    bool operator==(const KeySecurity&) const = default;
};

class Security {
  public:
    // The identifiers that stand for the current process: the user, its groups, Everyone.
    static std::vector<Sid> currentIdentities();
    // True when the list grants every right of desired to one of who (owner rules included).
    static bool accessGranted(const KeySecurity& security, const std::vector<Sid>& who,
                              std::uint32_t desired);

    // The key's whole security; nullopt when the key does not exist.
    static std::optional<KeySecurity> keySecurity(Hive hive, std::string_view keyPath);
    // Replaces the key's whole security. False when the key is missing or the user is neither
    // its owner nor granted the right to change its list.
    static bool setKeySecurity(Hive hive, std::string_view keyPath, const KeySecurity& security);
    // Replaces only the list (nullopt removes it), keeping the owner; same rights as above.
    static bool setAccessList(Hive hive, std::string_view keyPath,
                              const std::optional<std::vector<Ace>>& dacl);
    // The same for the key and every key below it.
    static bool setAccessListTree(Hive hive, std::string_view keyPath,
                                  const std::optional<std::vector<Ace>>& dacl);
    // Makes the current user the key's owner (always allowed in the user's own prefix).
    static bool takeOwnership(Hive hive, std::string_view keyPath);
    // Deletes the key with everything below it, all or nothing; refused when the list of any
    // key in the tree does not grant the current user the right to delete.
    static bool deleteKeyTree(Hive hive, std::string_view keyPath);
};

}  // namespace cl::platform
