/*
 * Parses host:port text, tells address literals apart, and resolves a host to its first IPv4
 * address through inetAddr and then hostByName. resolveFirstUnlessWoken runs the lookup on a
 * detached thread and waits on an eventfd together with an optional wake descriptor and a
 * deadline. When it gives up early, the lookup keeps running and its answer is dropped. endpoint
 * combines resolution and a checked port into a sockaddr_in.
 */
#include "platform/net/Address.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/UniqueFd.h"
#include "platform/net/Resolve.h"

namespace cl::platform::net {

// The split is at the first ':', and the port is made of the digits that follow up to the first
// non-digit. "h:80x" gives 80, and "h:" or plain "h" gives port 0.
HostPort splitHostPort(std::string_view text) {
    const auto colon = text.find(':');
    HostPort hp{std::string(text.substr(0, colon)), 0};
    if (colon == std::string_view::npos) return hp;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        // The guard keeps the multiplication from overflowing once the port passes kPortCap / 10;
        // the next line clamps anything above the cap.
        if (hp.port <= kPortCap / 10) hp.port = hp.port * 10 + (c - '0');
        if (hp.port > kPortCap) hp.port = kPortCap;
    }
    return hp;
}

std::optional<HostPort> parseHostPort(std::string_view text) {
    // The split is at the last colon, so the host may itself hold colons or be empty. "h:080"
    // gives 80, and "h:65536" gives nullopt.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    HostPort hp{std::string(text.substr(0, colon)), 0};
    for (const char c : digits)
        hp.port = hp.port * 10 + (c - '0');
    if (hp.port > 65535) return std::nullopt;
    return hp;
}

std::optional<in_addr> ipv4Literal(std::string_view text) {
    const std::string s(text);
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    return a;
}

bool isAddressLiteral(std::string_view text) {
    const std::string s(text);
    in6_addr a{};
    return ipv4Literal(s) || ::inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

std::optional<in_addr> resolveFirst(std::string_view host) {
    // When inetAddr gives an answer, it is used as is and no name lookup happens.
    if (const auto dotted = inetAddr(host)) return dotted;
    const auto entry = hostByName(host);
    if (!entry) return std::nullopt;
    return entry->addresses.front();
}

std::optional<in_addr> resolveFirstUnlessWoken(std::string_view host, int wakeFd,
                                               FirstAddressLookup lookup,
                                               std::chrono::milliseconds timeout) {
    if (const auto dotted = inetAddr(host)) return dotted;
    if (!lookup) {
        lookup = [](const std::string& name) -> std::optional<in_addr> {
            const auto entry = hostByName(name);
            if (!entry) return std::nullopt;
            return entry->addresses.front();
        };
    }
    // With neither a wake descriptor nor a deadline, the lookup runs inline and blocks.
    if (wakeFd < 0 && timeout.count() < 0) return lookup(std::string(host));

    // Shared with the lookup's thread, which may outlive this call.
    struct Answer {
        std::mutex mutex;
        std::optional<in_addr> address;
        UniqueFd ready{::eventfd(0, EFD_CLOEXEC)};
    };
    // Shared ownership lets the detached thread store its result after this call has returned.
    const auto answer = std::make_shared<Answer>();
    if (!answer->ready) return std::nullopt;
    std::thread([answer, lookup = std::move(lookup), name = std::string(host)] {
        const auto address = lookup(name);
        std::lock_guard lock(answer->mutex);
        answer->address = address;
        const std::uint64_t one = 1;
        // The eventfd write makes ready readable, which is what the poll below waits for.
        [[maybe_unused]] const auto n = ::write(answer->ready.get(), &one, sizeof one);
    }).detach();

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + timeout;
    pollfd p[2] = {{answer->ready.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        int wait = -1;
        if (timeout.count() >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            // The wait is clamped to [0, 2^30] ms, so a passed deadline polls once with 0; that
            // returns 0, and the call gives nullopt.
            wait = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        const int n = ::poll(p, wakeFd >= 0 ? 2 : 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        // When the answer and the wake signal arrive together, the answer wins.
        if (p[0].revents) break;
        if (p[1].revents) return std::nullopt;
    }
    std::lock_guard lock(answer->mutex);
    // The lock pairs with the thread's lock, so the address read here is the one stored before the
    // eventfd write.
    return answer->address;
}

std::optional<sockaddr_in> endpoint(std::string_view host, int port) {
    // The port is checked here because parsing may leave it at 0 or at a capped value; htons puts
    // it in network byte order.
    if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
    const auto address = resolveFirst(host);
    if (!address) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr = *address;
    return a;
}

}  // namespace cl::platform::net
