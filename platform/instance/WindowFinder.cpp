#include "platform/instance/WindowFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"

namespace cl::platform {

namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr std::size_t kMaxLine = 1024;

// Socket names carry a hash of the title (titles may be long or hold any byte) and the
// registering process's id and a counter, so windows of one title never take each other's
// socket. The title itself is checked on every answer.
std::string titleHash(std::string_view title) {
    std::uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : title) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return format("%016llx", static_cast<unsigned long long>(h));
}

// A sockaddr_un for a path that may exceed sun_path: a long folder is reached through an
// O_PATH descriptor of it under /proc/self/fd, held in dirFd while the address is in use.
bool makeAddress(const std::string& dir, const std::string& name, sockaddr_un& addr, socklen_t& len,
                 UniqueFd& dirFd) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    dirFd.reset();
    if (path.size() >= sizeof addr.sun_path) {
        dirFd.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dirFd) return false;
        path = format("/proc/self/fd/%d/", dirFd.get()) + name;
        if (path.size() >= sizeof addr.sun_path) return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One line (without its LF), read within the time limit.
std::optional<std::string> readLine(int fd, int timeoutMs) {
    std::string line;
    while (line.size() < kMaxLine) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char c;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

UniqueFd connectTo(const std::string& dir, const std::string& name) {
    sockaddr_un addr;
    socklen_t len = 0;
    UniqueFd dirFd;
    if (!makeAddress(dir, name, addr, len, dirFd)) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) fd.reset();
    return fd;
}

// Sockets registered for the title, oldest process first.
std::vector<std::string> candidates(std::string_view title) {
    std::vector<std::string> out;
    const std::string prefix = "win-" + titleHash(title) + "-";
    DIR* d = ::opendir(Prefix::runDir().c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Sends the request to the first window of the title that answers it; true when one did.
bool askWindow(std::string_view title, std::string_view request) {
    const std::string dir = Prefix::runDir();
    for (const auto& name : candidates(title)) {
        const UniqueFd fd = connectTo(dir, name);
        if (!fd) continue;  // a window that is gone, or one that never got to listen
        bool ok = writeAll(fd.get(), "title\n");
        auto answer = ok ? readLine(fd.get(), kReplyTimeoutMs) : std::nullopt;
        if (!answer || *answer != title) continue;
        if (request.empty()) return true;
        ok = writeAll(fd.get(), std::string(request) + "\n");
        answer = ok ? readLine(fd.get(), kReplyTimeoutMs) : std::nullopt;
        if (answer && *answer == "ok") return true;
    }
    return false;
}

std::atomic<unsigned> gCounter{0};

}  // namespace

WindowRegistration::WindowRegistration(std::string title, std::function<void()> onShow)
    : title_(std::move(title)), onShow_(std::move(onShow)) {
    const std::string dir = Prefix::runDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string name = format("win-%s-%010d-%u.sock", titleHash(title_).c_str(),
                                    static_cast<int>(::getpid()), gCounter++);
    sockaddr_un addr;
    socklen_t len = 0;
    UniqueFd dirFd;
    if (!makeAddress(dir, name, addr, len, dirFd)) return;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    // A socket left by a crashed process of the same id is stale: replace it.
    ::unlink((dir + "/" + name).c_str());
    int wake[2];
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd.get(), 8) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink((dir + "/" + name).c_str());
        return;
    }
    listenFd_ = std::move(fd);
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    socketPath_ = dir + "/" + name;
    thread_ = std::thread([this] { serve(); });
}

WindowRegistration::~WindowRegistration() {
    if (!listenFd_) return;
    const char c = 'q';
    while (::write(wakeWrite_.get(), &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::unlink(socketPath_.c_str());
}

void WindowRegistration::serve() {
    for (;;) {
        pollfd p[2] = {{listenFd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[1].revents & POLLIN)) return;
        if (!(p[0].revents & POLLIN)) continue;
        const UniqueFd fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) continue;
        // A client gets a short time per line, so a silent one cannot hold the window up.
        while (auto line = readLine(fd.get(), kReplyTimeoutMs)) {
            if (*line == "title") {
                if (!writeAll(fd.get(), title_ + "\n")) break;
            } else if (*line == "show") {
                if (onShow_) onShow_();
                if (!writeAll(fd.get(), "ok\n")) break;
            } else {
                break;
            }
        }
    }
}

bool findWindow(std::string_view title) {
    return askWindow(title, {});
}

bool showWindow(std::string_view title) {
    return askWindow(title, "show");
}

}  // namespace cl::platform
