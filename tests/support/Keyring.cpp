/*
 * Starts a private D-Bus session bus with gnome-keyring's Secret Service on it for one test, and
 * searches a folder for files holding a string. The constructor writes a bus config, starts
 * dbus-daemon with its address printed to a file, and waits for a whole line there. It exports
 * that address, starts the keyring daemon with its password on stdin, then waits for the secrets
 * name to appear on the bus. ready_ is set only at the very end; on any earlier stop, why_ says
 * which step failed. The destructor stops both processes and drops the variable.
 */
#include "tests/support/Keyring.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/AtomicFile.h"
#include "tests/support/ServiceGuard.h"

namespace cl::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Goes through sh so the shell builtin `command -v` does the PATH lookup; exit code 0 means found.
bool onPath(const char* program) {
    return run({"sh", "-c", std::string("command -v ") + program}).exitCode == 0;
}
}  // namespace

// All three are needed: the bus daemon, the keyring daemon, and gdbus to wait for the keyring's
// name.
bool PrivateKeyring::installed() {
    return onPath("dbus-daemon") && onPath("gnome-keyring-daemon") && onPath("gdbus");
}

PrivateKeyring::PrivateKeyring(const std::string& dir) {
    const std::string runtime = dir;  // TempPrefix's XDG_RUNTIME_DIR
    const std::string config = dir + "/bus.conf";
    // No <servicedir>: nothing is started on demand, so the bus holds only what the test
    // started (a real session would activate the user's own keyring).
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << runtime
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string addressFile = dir + "/bus.address";
    bus_ = Process(
        {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
        addressFile, dir + "/bus.err");
    // The daemon writes its address followed by a newline, so waiting for the newline avoids
    // reading an address that is only half written.
    if (!eventually(
            [&] {
                const auto text = platform::readFile(addressFile).value_or("");
                return text.find('\n') != std::string::npos;
            },
            10s)) {
        why_ = "dbus-daemon printed no address";
        return;
    }
    address_ = platform::readFile(addressFile).value_or("");
    // Drops the trailing newline; the wait above has already seen one in this file.
    address_.erase(address_.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    // The login keyring's password comes on stdin, as a desktop's login manager hands it.
    const std::string password = dir + "/keyring.password";
    std::ofstream(password) << "keyring-of-the-test";
    // Only the owner can read or write the password file.
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    keyring_ = Process(
        {"sh", "-c",
         "exec gnome-keyring-daemon --foreground --unlock --components=secrets <" + password},
        dir + "/keyring.out", dir + "/keyring.err");
    // gdbus gives up after its own 10 seconds, inside the 20-second limit that run puts on the
    // whole command.
    const auto waited =
        run({"gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.secrets"}, "", 20s);
    if (waited.exitCode != 0) {
        // Puts gdbus's stderr together with the keyring daemon's own stderr, since either may hold
        // the cause.
        why_ = "the Secret Service did not come up: " + waited.err +
               platform::readFile(dir + "/keyring.err").value_or("");
        return;
    }
    ready_ = true;
}

// The keyring, a client of the bus, is stopped before the bus it is connected to.
PrivateKeyring::~PrivateKeyring() {
    keyring_.stop();
    bus_.stop();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// An error from the directory walk quietly ends the search, and files that cannot be read are
// skipped; paths come back in walk order.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const auto text = platform::readFile(it->path().string());
        if (text && text->find(needle) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
}

}  // namespace cl::test
