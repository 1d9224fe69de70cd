/*
 * Holds the Options page's values and writes each change straight to the settings. load() reads
 * the local port, startup, tooltip and automatic-mode switches; the setters store them again.
 * Turning run-at-startup on also records the program path and writes an XDG autostart desktop
 * entry; turning it off empties the path and deletes the entry. The port is checked when editing
 * ends and by testPort(), which tries to bind it on loopback. Problems go to the message sink as
 * warnings or errors.
 */
#include "desktop/OptionsModel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "platform/base/XdgDirs.h"

namespace cl::desktop {

namespace st = core::settings;
using core::RegDwordValue;
using core::RegStringValue;

namespace {

// Reads leading digits and stops at the first other character: "8080x" gives 8080, while "" and
// "abc" give 0.
std::uint32_t parsePort(const std::string& text) {
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // This cap keeps the value from overflowing: "9999999" stops at 999999, which is still
        // rejected as out of range.
        if (value > 100000) break;  // far outside the range already
    }
    return value;
}

// A plain string value: only the backslash takes an escape (control characters never reach
// here, autostartExec refuses them).
std::string tryExecValue(const std::string& program) {
    std::string out;
    for (char c : program)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Desktop entries quote arguments with double quotes; the path is the only argument.
bool writeAutostart(const std::string& program) {
    // A program path containing a control character yields no Exec line, and nothing is written.
    const auto exec = autostartExec(program);
    if (!exec) return false;
    const std::string path = autostartPath();
    std::error_code ec;
    // The autostart directory may not exist yet; a failure here surfaces as a failed write below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return platform::writeFileAtomic(path,
                                     "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Cloakline\n"
                                     "Comment=Hides your Internet address\n"
                                     "Exec=" +
                                         *exec +
                                         "\n"
                                         // Once the program is gone (a removed package),
                                         // the session skips the entry.
                                         "TryExec=" +
                                         tryExecValue(program) +
                                         "\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n");
}

// NoSocket means the check itself could not run, not that the port is busy.
enum class PortState { Free, Taken, NoSocket };

PortState probePort(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd) return PortState::NoSocket;
    // The relay sets SO_REUSEADDR too, so a port left in TIME_WAIT counts as free.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Any failed bind counts as Taken, whatever the errno.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return PortState::Free;
    return PortState::Taken;
}

}  // namespace

// Example: the path /x$y becomes /x\$y after quoting, and then "/x\\$y" once the string rule
// doubles backslashes. A path /a%b becomes "/a%%b".
std::optional<std::string> autostartExec(const std::string& program) {
    // One quoted argument: '"', '`', '$' and '\\' take a backslash inside the quotes; the value
    // is a string too, whose own rule then doubles every backslash; '%' starts a field code
    // and is written "%%". A line break cannot be written at all.
    std::string quoted;
    for (char c : program) {
        // This rejects bytes below 0x20 and DEL, line breaks included.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    std::string out = "\"";
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out + "\"";
}

std::string autostartPath() {
    return platform::xdgConfigHome() + "/autostart/cloakline.desktop";
}

OptionsModel::OptionsModel(proxylist::MessageSink& messages, std::function<int()> ownRelayPort)
    : messages_(messages), ownRelayPort_(std::move(ownRelayPort)) {}

void OptionsModel::load() {
    // portText mirrors the stored number, so the box shows exactly what was read.
    port = RegDwordValue(st::kLocalPort, 0).Get();
    portText = std::to_string(port);
    // Run at startup is on only for exactly 1; the other two switches are on for any nonzero
    // value.
    runAtStartup = RegDwordValue(st::kRunAtStartup).Get() == 1;
    tooltips = RegDwordValue(st::kShowTooltips).Get() != 0;
    startAutomatic = RegDwordValue(st::kStartAutomaticMode).Get() != 0;
}

void OptionsModel::setRunAtStartup(bool on) {
    runAtStartup = on;
    RegDwordValue(st::kRunAtStartup).Set(on ? 1 : 0);
    // The Run value is set to the program path when on, and kept but empty when off.
    RegStringValue entry(kRunValuePath);
    if (on) {
        const std::string program = RegStringValue(st::kAppFullPath).Get();
        entry.Set(program);
        // The switch and the Run value stay on even when the desktop entry could not be written;
        // the user is only told.
        if (!writeAutostart(program)) messages_.showMessage(kMsgNoAutostart);
    } else {
        entry.Store("");  // the value stays, empty
        std::error_code ec;
        // Errors are ignored, so turning the option off when no entry exists is not an error.
        std::filesystem::remove(autostartPath(), ec);
    }
}

void OptionsModel::setStartAutomatic(bool on) {
    startAutomatic = on;
    RegDwordValue(st::kStartAutomaticMode).Set(on ? 1 : 0);
}

void OptionsModel::setTooltips(bool on) {
    tooltips = on;
    RegDwordValue(st::kShowTooltips).Store(on ? 1 : 0);
}

// When showInBox is false, the box keeps what the user typed while the stored port returns to the
// fallback.
void OptionsModel::resetPort(bool showInBox) {
    RegDwordValue(st::kLocalPort).Store(st::kLocalPort.fallback);
    port = st::kLocalPort.fallback;
    if (showInBox) portText = std::to_string(st::kLocalPort.fallback);
}

void OptionsModel::portEditingFinished(const std::string& text) {
    portText = text;
    const std::uint32_t value = parsePort(text);
    if (value == 0) {
        messages_.showWarning(kMsgSpecifyPort);
        resetPort(true);
    } else if (value > 1024 && value < 65000) {
        port = value;
        RegDwordValue(st::kLocalPort).Set(value);
    } else {
        messages_.showWarning(kMsgPortRange);
        resetPort(true);
    }
}

void OptionsModel::testPort() {
    if (port == 0) {
        messages_.showWarning(kMsgSpecifyPort);
        resetPort(false);
        return;
    }
    if (port <= 1024 || port >= 65000) {
        messages_.showWarning(kMsgPortRange);
        resetPort(true);
        return;
    }
    // When the port in the box is the one our own relay holds, a bind would fail, so it counts as
    // free without probing.
    const bool own = ownRelayPort_ && ownRelayPort_() == static_cast<int>(port);
    const PortState state = own ? PortState::Free : probePort(static_cast<std::uint16_t>(port));
    if (state == PortState::NoSocket) {
        messages_.showError(kMsgNoSocket);
        resetPort(false);
        return;
    }
    if (state == PortState::Taken) {
        messages_.showWarning(kMsgPortTaken);
        resetPort(false);  // as every failure of the test
        return;
    }
    messages_.showMessage(kMsgPortAvailable);
    // The port is saved only after a successful test.
    RegDwordValue(st::kLocalPort).Set(port);
}

}  // namespace cl::desktop
