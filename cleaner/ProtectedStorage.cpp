#include "cleaner/ProtectedStorage.h"

#include <unistd.h>

#include <optional>

#include "cleaner/CleaningTasks.h"
#include "platform/paths/Paths.h"

namespace cl::cleaner {

namespace {

using platform::Hive;
using platform::Registry;

// Stand-in until platform/security lands: the user's identifier and an access list blob.
SidParts currentUserSid() {
    SidParts s;
    s.authority[5] = 22;
    s.subAuthorities = {1, static_cast<std::uint32_t>(::getuid())};
    return s;
}
std::optional<std::string> fullAccessList(const SidParts& user) {
    return "full:" + UserSidText(user) + ",S-1-5-18";
}
bool allowsDelete(std::string_view, std::string_view) {
    return true;
}

// The access list goes on every key of the tree below key, key itself included.
void applyTree(Hive hive, const std::string& key, const std::string& acl) {
    if (!Registry::setKeySecurity(hive, key, acl)) return;
    for (const auto& sub : Registry::enumKeys(hive, key))
        applyTree(hive, key + "\\" + sub, acl);
}

}  // namespace

std::string ProtectedStorage::userKey() {
    return std::string(kProviderKey) + "\\" + UserSidText(currentUserSid());
}

std::string ProtectedStorage::machineKey() {
    return std::string(kProviderKey) + "\\" + platform::Paths::userName() + "\\" + kDataKey;
}

void ProtectedStorage::clearUserData(bool dryRun, const Removed& removed) {
    const auto tell = [&](Hive hive, const std::string& key) {
        if (removed) removed(hive, Registry::displayPath(hive, key).value_or(key));
    };
    // The user's key: open it to everyone who must delete it, delete it, and put the saved
    // list back (which finds nothing when the delete succeeded).
    const std::string k = userKey();
    if (Registry::keyExists(Hive::CurrentUser, k)) {
        if (dryRun) {
            tell(Hive::CurrentUser, k);
        } else if (const auto acl = fullAccessList(currentUserSid())) {
            const auto saved = Registry::keySecurity(Hive::CurrentUser, k);
            Registry::setKeySecurity(Hive::CurrentUser, k, *acl);
            Registry::setKeySecurity(Hive::CurrentUser, k + "\\Data", *acl);
            applyTree(Hive::CurrentUser, k + "\\" + kDataKey, *acl);
            const std::string shown = Registry::displayPath(Hive::CurrentUser, k).value_or(k);
            if (Registry::deleteTree(Hive::CurrentUser, k, allowsDelete) && removed)
                removed(Hive::CurrentUser, shown);
            if (saved) Registry::setKeySecurity(Hive::CurrentUser, k, *saved);
        }
    }
    const std::string m = machineKey();
    if (!Registry::keyExists(Hive::LocalMachine, m)) return;
    const std::string shown = Registry::displayPath(Hive::LocalMachine, m).value_or(m);
    if (dryRun || Registry::deleteTree(Hive::LocalMachine, m)) {
        if (removed) removed(Hive::LocalMachine, shown);
    }
}

}  // namespace cl::cleaner
