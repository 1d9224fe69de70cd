// The browser's protected storage of form auto-completion data, kept per user in the
// registry. The user's own key carries an access list that may refuse its deletion, so the
// clean first grants full access to the user and the local system, then deletes the tree.
#pragma once

#include <functional>
#include <string>

#include "platform/registry/Registry.h"

namespace cl::cleaner {

class ProtectedStorage {
  public:
    static constexpr const char* kProviderKey =
        "Software\\Microsoft\\Protected Storage System Provider";
    static constexpr const char* kDataKey = "Data\\e161255a-37c3-11d2-bcaa-00c04fd929db";

    // Key of the current user's data in the current-user hive (provider key + SID text).
    static std::string userKey();
    // Key of the logged-on user's data in the local-machine hive.
    static std::string machineKey();

    // Deletes both; reports each key deleted (or, dry, each that would be).
    using Removed = std::function<void(platform::Hive, const std::string& key)>;
    static void clearUserData(bool dryRun, const Removed& removed);
};

}  // namespace cl::cleaner
