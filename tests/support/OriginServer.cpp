/*
 * Serves HTTP/1.1 on a loopback port chosen by the kernel. The constructor binds and listens, then
 * starts acceptLoop on its own thread. That loop counts each connection under mutex_ and hands it
 * to a detached thread running serve. serve reads the head, records the peer and the head, and
 * answers by method and target. stop() sets stopping_, shuts the socket down to wake accept, joins
 * the acceptor, and then waits on idle_ until the count is zero. Connection threads notice
 * stopping_ within kPollMs while reading, or between 64 KiB pieces while sending. stop() returns
 * at once when fd_ is empty, so calling it a second time, or from the destructor, does nothing.
 */
#include "tests/support/OriginServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/UniqueFd.h"

namespace cl::test {
namespace {

constexpr int kPollMs = 100;  // how often a waiting connection looks at the stop flag

// The low byte of i*131 repeats every 256 bytes, and i>>11 changes it for each 2 KiB block. For
// example, i=1 gives 131, i=2 gives 6, and i=2048 gives 0^1=1.
unsigned char patternByte(std::size_t i) {
    return static_cast<unsigned char>((i * 131u) ^ (i >> 11));
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        // False on an error or a zero-byte send; the caller then gives up on the connection.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string responseHead(int code, std::size_t length, const char* type) {
    // Only 200 and 404 are used; any code other than 200 is labelled Not Found.
    const char* reason = code == 200 ? "OK" : "Not Found";
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::size_t contentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lower-casing makes the match ignore case, and the leading CRLF makes it match only at the
    // start of a header line. 17 is the length of the pattern, and strtoull skips the space after
    // the colon; the result is 0 when the header is absent.
    const auto pos = lower.find("\r\ncontent-length:");
    return pos == std::string::npos ? 0 : std::strtoull(head.c_str() + pos + 17, nullptr, 10);
}

}  // namespace

std::string OriginServer::pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(patternByte(i));
    return s;
}

// On failure fd_ stays empty, so running() is false and no thread is started.
OriginServer::OriginServer() {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    fd_ = std::move(fd);
    port_ = ntohs(a.sin_port);
    // The thread starts only after fd_ and port_ are set, since acceptLoop and serve use them.
    acceptor_ = std::thread(&OriginServer::acceptLoop, this);
}

OriginServer::~OriginServer() {
    stop();
}

void OriginServer::setPage(const std::string& html) {
    std::lock_guard lock(mutex_);
    page_ = html;
}

std::string OriginServer::lastPeer() const {
    std::lock_guard lock(mutex_);
    return lastPeer_;
}

std::string OriginServer::lastHead() const {
    std::lock_guard lock(mutex_);
    return lastHead_;
}

std::vector<std::string> OriginServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void OriginServer::stop() {
    if (!fd_) return;
    // stopping_ is set before shutdown, so the woken acceptor and the connection threads see it.
    stopping_ = true;
    ::shutdown(fd_.get(), SHUT_RDWR);
    // The join comes before reset, so the acceptor never calls accept on a closed descriptor.
    acceptor_.join();
    fd_.reset();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return connections_ == 0; });
}

void OriginServer::acceptLoop() {
    while (!stopping_) {
        const int c = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            // The shut-down socket ends the loop; any other accept error is retried.
            if (errno == EINVAL || errno == EBADF) return;
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // The count goes up before the thread exists, so stop() cannot see zero while a
            // connection is still starting.
            ++connections_;
        }
        std::thread([this, c] {
            // The client socket closes when serve returns, before the count goes down and the last
            // thread wakes stop().
            const platform::UniqueFd owned(c);
            serve(c);
            std::lock_guard lock(mutex_);
            if (--connections_ == 0) idle_.notify_all();
        }).detach();
    }
}

void OriginServer::serve(int fd) {
    // Reads with a short poll so that stop() is never kept waiting by an idle client.
    auto readSome = [&](std::string& into) {
        // Returns true after one recv of any size up to 64 KiB, and false on stop, a poll error,
        // or the peer closing.
        char buf[65536];
        for (;;) {
            if (stopping_) return false;
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, kPollMs);
            if (r < 0) return false;
            if (r == 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            into.append(buf, static_cast<std::size_t>(n));
            return true;
        }
    };
    std::string in;
    std::size_t headEnd;
    // Bytes read past the blank line stay in `in`, where they start the body.
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos)
        if (!readSome(in)) return;
    headEnd += 4;
    const std::string head = in.substr(0, headEnd);
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    // The peer stays "" if getpeername fails.
    char peerText[INET6_ADDRSTRLEN] = "";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) {
        const void* a =
            peer.ss_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr)
                : &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
        ::inet_ntop(peer.ss_family, a, peerText, sizeof peerText);
    }
    {
        // Every request is recorded here, before dispatch, so even a 404 shows up in heads().
        std::lock_guard lock(mutex_);
        lastPeer_ = peerText;
        lastHead_ = head;
        heads_.push_back(head);
    }
    // For example, "GET /bytes/10?pause=5 HTTP/1.1" gives method "GET" and target
    // "/bytes/10?pause=5".
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    // A proxy may pass the absolute form on: keep the path.
    if (target.rfind("http://", 0) == 0) {
        const auto slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }

    if (method == "POST" && target == "/echo") {
        const std::size_t want = contentLength(head);
        // The body starts with what followed the head and grows until Content-Length is reached;
        // all of it is echoed, even beyond that length.
        std::string body = in.substr(headEnd);
        while (body.size() < want)
            if (!readSome(body)) return;
        const std::string h = responseHead(200, body.size(), "application/octet-stream");
        sendAll(fd, h.data(), h.size()) && sendAll(fd, body.data(), body.size());
        return;
    }
    if (method == "GET" && target == "/ip") {
        const std::string r = responseHead(200, std::strlen(peerText), "text/plain") + peerText;
        sendAll(fd, r.data(), r.size());
        return;
    }
    if (method == "GET" && target == "/page") {
        std::string page;
        {
            std::lock_guard lock(mutex_);
            // The page is copied under the lock, so a setPage() running at the same time cannot
            // change it while it is being sent.
            page = page_;
        }
        const std::string r = responseHead(200, page.size(), "text/html") + page;
        sendAll(fd, r.data(), r.size());
        return;
    }
    const bool blob = target.rfind("/blob/", 0) == 0;
    if (method == "GET" && (blob || target.rfind("/bytes/", 0) == 0)) {
        // 6 and 7 skip "/blob/" and "/bytes/"; strtoull stops at '?'. For example,
        // "/bytes/100000?pause=5" sends pieces of 65536 and 34464 bytes, with a 5 ms pause after
        // each.
        const std::size_t size = std::strtoull(target.c_str() + (blob ? 6 : 7), nullptr, 10);
        const auto q = target.find("?pause=");
        const long pauseMs = q == std::string::npos ? 0 : std::atol(target.c_str() + q + 7);
        const std::string h = responseHead(200, size, "application/octet-stream");
        if (!sendAll(fd, h.data(), h.size())) return;
        constexpr std::size_t kPiece = 65536;
        char piece[kPiece];
        // The buffer starts as bytes 0 to 65535 of pattern(). /blob resends it as it is, while
        // /bytes rewrites it at each offset so that byte i always equals patternByte(i).
        for (std::size_t i = 0; i < kPiece; ++i)
            piece[i] = static_cast<char>(patternByte(i));
        // stopping_ is checked between pieces, so stop() cuts a long transfer short, and the
        // client then gets fewer bytes than Content-Length.
        for (std::size_t off = 0; off < size && !stopping_; off += kPiece) {
            const std::size_t n = std::min(kPiece, size - off);
            if (!blob)
                for (std::size_t i = 0; i < n; ++i)
                    piece[i] = static_cast<char>(patternByte(off + i));
            if (!sendAll(fd, piece, n)) return;
            if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return;
    }
    // Every other method or path gets an empty 404.
    const std::string r = responseHead(404, 0, "text/plain");
    sendAll(fd, r.data(), r.size());
}

}  // namespace cl::test
