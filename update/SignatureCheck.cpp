/*
 * Verifies an Ed25519 detached signature with libsodium over signedUpdateMessage(version, file),
 * after strictly decoding the hex public key.
 */
#include "update/SignatureCheck.h"

#include <sodium.h>

#include "platform/base/Text.h"
#include "update/SignedUpdate.h"

namespace cl::update {

SignatureResult verifySignature(std::string_view version, std::string_view file,
                                std::string_view signature, std::string_view publicKeyHex) {
    // A libsodium initialisation failure is reported as NoKey.
    if (sodium_init() < 0) return SignatureResult::NoKey;
    const std::string hex = platform::trim(publicKeyHex);
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    std::size_t keyLength = 0;
    const char* end = nullptr;
    // The trimmed hex must be exactly twice the key size and decode completely into every key
    // byte, with no characters left over.
    if (hex.size() != 2 * crypto_sign_PUBLICKEYBYTES ||
        sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &keyLength, &end) != 0 ||
        keyLength != sizeof key || end != hex.data() + hex.size())
        return SignatureResult::NoKey;
    if (signature.size() != crypto_sign_BYTES) return SignatureResult::NoSignature;
    const std::string message = signedUpdateMessage(version, file);
    const int ok = crypto_sign_verify_detached(
        reinterpret_cast<const unsigned char*>(signature.data()),
        reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
    // Any nonzero result from the verify call gives BadSignature.
    return ok == 0 ? SignatureResult::Valid : SignatureResult::BadSignature;
}

}  // namespace cl::update
