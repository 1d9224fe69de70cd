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
// O_PATH descriptor of it under /proc/self/fd. dirFd is to be closed by the caller.
bool makeAddress(const std::string& dir, const std::string& name, sockaddr_un& addr, socklen_t& len,
                 int& dirFd) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    dirFd = -1;
    if (path.size() >= sizeof addr.sun_path) {
        dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        path = format("/proc/self/fd/%d/", dirFd) + name;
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

int connectTo(const std::string& dir, const std::string& name) {
    sockaddr_un addr;
    socklen_t len = 0;
    int dirFd = -1;
    int fd = -1;
    if (makeAddress(dir, name, addr, len, dirFd)) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (dirFd >= 0) ::close(dirFd);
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
        const int fd = connectTo(dir, name);
        if (fd < 0) continue;  // a window that is gone, or one that never got to listen
        bool ok = writeAll(fd, "title\n");
        auto answer = ok ? readLine(fd, kReplyTimeoutMs) : std::nullopt;
        if (answer && *answer == title) {
            if (request.empty()) {
                ::close(fd);
                return true;
            }
            const std::string line = std::string(request) + "\n";
            ok = writeAll(fd, line);
            answer = ok ? readLine(fd, kReplyTimeoutMs) : std::nullopt;
            ::close(fd);
            if (answer && *answer == "ok") return true;
            continue;
        }
        ::close(fd);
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
    int dirFd = -1;
    if (!makeAddress(dir, name, addr, len, dirFd)) {
        if (dirFd >= 0) ::close(dirFd);
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket left by a crashed process of the same id is stale: replace it.
    if (fd >= 0) ::unlink((dir + "/" + name).c_str());
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::listen(fd, 8) == 0 && ::pipe2(wakeFd_, O_CLOEXEC) == 0) {
        listenFd_ = fd;
        socketPath_ = dir + "/" + name;
        thread_ = std::thread([this] { serve(); });
    } else if (fd >= 0) {
        ::close(fd);
        ::unlink((dir + "/" + name).c_str());
    }
    if (dirFd >= 0) ::close(dirFd);
}

WindowRegistration::~WindowRegistration() {
    if (listenFd_ < 0) return;
    const char c = 'q';
    while (::write(wakeFd_[1], &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
    ::unlink(socketPath_.c_str());
}

void WindowRegistration::serve() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[1].revents & POLLIN)) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A client gets a short time per line, so a silent one cannot hold the window up.
        while (auto line = readLine(fd, kReplyTimeoutMs)) {
            if (*line == "title") {
                if (!writeAll(fd, title_ + "\n")) break;
            } else if (*line == "show") {
                if (onShow_) onShow_();
                if (!writeAll(fd, "ok\n")) break;
            } else {
                break;
            }
        }
        ::close(fd);
    }
}

bool findWindow(std::string_view title) {
    return askWindow(title, {});
}

bool showWindow(std::string_view title) {
    return askWindow(title, "show");
}

}  // namespace cl::platform
