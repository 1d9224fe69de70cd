// A desktop keyring of the test's own: a private session bus (dbus-daemon, no service
// activation) with gnome-keyring's Secret Service on it, its login keyring made and unlocked
// with a test password, all inside the test's folder (HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR of
// its TempPrefix). While it lives DBUS_SESSION_BUS_ADDRESS names the bus, so the test and
// the programs it starts use it; both processes stop with it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace cl::test {

class PrivateKeyring {
  public:
    // dir: the test's folder (TempPrefix::dir()).
    explicit PrivateKeyring(const std::string& dir);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // The bus is up and the Secret Service owns its name on it.
    bool ready() const { return ready_; }
    // Why not, for the test's skip or failure message.
    const std::string& why() const { return why_; }
    const std::string& busAddress() const { return address_; }
    // A session bus with no keyring on it: the Secret Service stopped, the bus kept.
    void stopKeyring() { keyring_.stop(); }

    static bool installed();

  private:
    std::string address_;
    std::string why_;
    bool ready_ = false;
    Process bus_;
    Process keyring_;
};

// Every file under dir (recursively; a SQLite store and its journal included) whose bytes
// hold needle: where a password must never be.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& needle);

}  // namespace cl::test
