#include "cleaner/ProtectedStorage.h"

#include <optional>
#include <vector>

#include "cleaner/CleaningTasks.h"
#include "platform/paths/Paths.h"
#include "platform/security/Security.h"

namespace cl::cleaner {

namespace {

using platform::Ace;
using platform::Hive;
using platform::Registry;
using platform::Security;
using platform::Sid;

// Full key access for the user and the local system, inherited by subkeys and objects.
std::vector<Ace> fullAccessList(const Sid& user) {
    constexpr std::uint8_t kInherit = platform::kObjectInherit | platform::kContainerInherit;
    return {Ace{true, kInherit, platform::kKeyAllAccess, user},
            Ace{true, kInherit, platform::kKeyAllAccess, Sid::localSystem()}};
}

std::string shown(Hive hive, const std::string& key) {
    return Registry::displayPath(hive, key).value_or(key);
}

}  // namespace

std::string ProtectedStorage::userKey() {
    return std::string(kProviderKey) + "\\" + UserSidText();
}

std::string ProtectedStorage::machineKey() {
    return std::string(kProviderKey) + "\\" + platform::Paths::userName() + "\\" + kDataKey;
}

void ProtectedStorage::clearUserData(bool dryRun, const Removed& removed) {
    const auto tell = [&](Hive hive, const std::string& name) {
        if (removed) removed(hive, name);
    };
    // The user's key: open it to the user and the system, delete it, then put the saved list
    // back (which finds no key when the delete succeeded).
    const Sid user = Sid::currentUser();
    const std::string k = std::string(kProviderKey) + "\\" + UserSidText(user);
    if (Registry::keyExists(Hive::CurrentUser, k)) {
        const std::string name = shown(Hive::CurrentUser, k);
        if (dryRun) {
            tell(Hive::CurrentUser, name);
        } else {
            const auto saved = Security::keySecurity(Hive::CurrentUser, k);
            const auto acl = fullAccessList(user);
            Security::setAccessList(Hive::CurrentUser, k, acl);
            Security::setAccessList(Hive::CurrentUser, k + "\\Data", acl);
            Security::setAccessListTree(Hive::CurrentUser, k + "\\" + kDataKey, acl);
            if (Security::deleteKeyTree(Hive::CurrentUser, k)) tell(Hive::CurrentUser, name);
            if (saved) Security::setAccessList(Hive::CurrentUser, k, saved->dacl);
        }
    }
    // Every system: the logged-on user's data in the machine hive.
    const std::string m = machineKey();
    if (!Registry::keyExists(Hive::LocalMachine, m)) return;
    const std::string name = shown(Hive::LocalMachine, m);
    if (dryRun || Security::deleteKeyTree(Hive::LocalMachine, m)) tell(Hive::LocalMachine, name);
}

}  // namespace cl::cleaner
