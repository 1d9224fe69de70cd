// Checks a downloaded program and the version it is published under against their detached
// Ed25519 signature before it may replace the installed one: code fetched over plain HTTP is
// never installed on trust.
#pragma once

#include <string>
#include <string_view>

namespace cl::update {

enum class SignatureResult {
    Valid,
    NoKey,         // the public key is missing or not 64 hex digits
    NoSignature,   // the signature is missing or not 64 bytes
    BadSignature,  // it does not match the file under the key
};

// version: the version text as read from the server; file: the program's bytes;
// signature: the 64 bytes of Tunewright.exe.sig, over signedUpdateMessage(version, file);
// publicKeyHex: the UpdatePublicKey setting (32-byte Ed25519 key as hex, either case).
SignatureResult verifySignature(std::string_view version, std::string_view file,
                                std::string_view signature, std::string_view publicKeyHex);

}  // namespace cl::update
