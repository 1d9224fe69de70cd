/*
 * Creates and uses an Ed25519 signing key with libsodium. generateKey writes a fresh secret key to
 * a new file and returns the public half as hex, and signFile reads that key to sign a version
 * text and a file together. Both call sodium_init first and wipe the secret key bytes with
 * sodium_memzero once they are used.
 */
#include "services/webserver/Signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "update/SignedUpdate.h"
#include "update/VersionCheck.h"

namespace cl::webserver {

std::optional<std::string> generateKey(const std::string& keyFile, std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot be initialised";
        return std::nullopt;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // O_EXCL makes the open fail when keyFile already exists, so an old key is never replaced; the
    // error then carries strerror's text.
    platform::UniqueFd file(::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const int fd = file.get();
    if (fd < 0) {
        error = keyFile + ": " + std::strerror(errno);
        sodium_memzero(sk, sizeof sk);
        return std::nullopt;
    }
    // fchmod sets exactly 0600 whatever the umask did to open's mode, and the key is wiped before
    // the outcome is checked.
    const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, sk, sizeof sk) == ssize_t(sizeof sk);
    sodium_memzero(sk, sizeof sk);
    // A failed close counts as a failed write, and the file is removed so no partial key stays
    // behind.
    if (!file.close() || !ok) {
        error = keyFile + ": cannot write the key";
        ::unlink(keyFile.c_str());
        return std::nullopt;
    }
    // Two hex characters per byte, plus the terminating NUL.
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    return std::string(hex);
}

bool signFile(const std::string& keyFile, const std::string& file, const std::string& versionFile,
              std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot be initialised";
        return false;
    }
    auto key = platform::readFile(keyFile);
    // A file of any other length, including an empty one, is refused as a key.
    if (!key || key->size() != crypto_sign_SECRETKEYBYTES) {
        error = keyFile + ": not a secret key file";
        return false;
    }
    const auto data = platform::readFile(file);
    const auto versionText = platform::readFile(versionFile);
    // The version text is cut to update::kMaxVersionBytes before versionFromReply runs. A missing
    // version file gives "" here and is reported just below.
    const std::string version = update::versionFromReply(
        std::string_view(versionText.value_or("")).substr(0, update::kMaxVersionBytes));
    if (!data || !versionText || !update::isVersionText(version)) {
        error = !data          ? file + ": cannot read"
                : !versionText ? versionFile + ": cannot read"
                               : versionFile + ": no version text (empty, or begins with '<')";
        sodium_memzero(key->data(), key->size());
        return false;
    }
    const std::string message = update::signedUpdateMessage(version, *data);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), reinterpret_cast<const unsigned char*>(key->data()));
    sodium_memzero(key->data(), key->size());
    if (!platform::writeFileAtomic(file + ".sig",
                                   std::string_view(reinterpret_cast<char*>(sig), sizeof sig))) {
        error = file + ".sig: cannot write";
        return false;
    }
    return true;
}

}  // namespace cl::webserver
