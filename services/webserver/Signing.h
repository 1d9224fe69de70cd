// Ed25519 keys and detached signatures (libsodium) for the Tunewright files the server
// publishes: the secret key file holds the 64-byte libsodium secret key, readable by its
// owner only; a signature file holds the 64-byte detached signature of the version text
// together with the file it names (update/SignedUpdate.h).
#pragma once

#include <optional>
#include <string>

namespace cl::webserver {

// Writes a new secret key to keyFile (mode 0600; an existing file is never overwritten) and
// returns the public key as lower-case hex; nullopt (and why) on failure.
std::optional<std::string> generateKey(const std::string& keyFile, std::string& error);
// Writes file + ".sig" over the version that versionFile publishes (read as clients read it)
// and the file; false (and why) on failure.
bool signFile(const std::string& keyFile, const std::string& file, const std::string& versionFile,
              std::string& error);

}  // namespace cl::webserver
