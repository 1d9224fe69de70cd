// Passwords kept in the desktop's keyring (the Secret Service, through libsecret), one item
// per scheme, host, port and user. Nothing is cached here and nothing is written anywhere
// else: where no keyring answers, the caller is told why and keeps going without one.
//
// Every call is bounded (kKeyringWait): a keyring that asks its user to unlock it, or a bus
// that does not answer, ends as a failure, not a hang. No session bus (no
// DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus) is a failure at once, so nothing
// starts a bus of its own on the way.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace cl::platform::secrets {

inline constexpr std::chrono::milliseconds kKeyringWait{10000};

struct SecretKey {
    std::string scheme;  // "http", "socks5", ...
    std::string host;
    int port = 0;
    std::string user;
};

enum class Outcome {
    Done,
    NotFound,   // lookup: the keyring answered and holds no such item
    NoKeyring,  // no bus, no Secret Service, a locked keyring, a time-out: `error` says which
};

struct Answer {
    Outcome outcome = Outcome::NoKeyring;
    std::string password;  // lookup, Done
    std::string error;     // NoKeyring: one line, for a message
};

class Keyring {
  public:
    // schema: the name items are filed under (reverse-DNS, the program's own).
    explicit Keyring(std::string schema, std::chrono::milliseconds wait = kKeyringWait);

    // label: what the desktop's keyring manager shows for the item.
    Answer store(const SecretKey& key, std::string_view password, std::string_view label) const;
    Answer lookup(const SecretKey& key) const;
    // Done also when there was nothing to remove.
    Answer remove(const SecretKey& key) const;

  private:
    std::string schema_;
    std::chrono::milliseconds wait_;
};

}  // namespace cl::platform::secrets
