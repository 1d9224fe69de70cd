// The prefix: one folder that holds a user's whole world of our programs (registry, app folder,
// the C: drive, run-time files). Every process of the same prefix shares it.
#pragma once

#include <cstdint>
#include <string>

namespace cl::platform {

class Prefix {
  public:
    // CLOAKLINE_PREFIX, else $XDG_DATA_HOME/cloakline, else ~/.local/share/cloakline.
    static std::string root();
    static std::string registryFile();  // root/registry.db
    static std::string appDir();        // root/app/   (ends with '/')
    static std::string driveC();        // root/drive_c
    static std::string runDir();        // root/run

    // Creates the prefix folders when missing; false when they cannot be made or written,
    // with why (when given) saying which folder and what the system said.
    static bool ensureCreated(std::string* why = nullptr);

    // Re-reads the environment. Tests that switch CLOAKLINE_PREFIX in one process call this;
    // the registry reopens on the new prefix at its next use.
    static void reset();
    // Bumped by every reset(), so long-lived per-thread state can notice a new prefix.
    static std::uint64_t generation();
};

}  // namespace cl::platform
