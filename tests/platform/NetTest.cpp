// The address rules of platform/net: "host:port" read loosely and strictly, address literals,
// and a name lookup that the caller can give up.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>

#include "platform/base/UniqueFd.h"
#include "platform/net/Address.h"
#include "platform/net/Resolve.h"

namespace cl::platform::net {
namespace {

// parseHostPort splits at the last colon, so "a:b:80" keeps "a:b" as host. The port must be plain
// digits in 0..65535; five digits with leading zeros pass, six do not. An empty host is accepted,
// while a sign, a space or trailing text is refused.
TEST(NetAddressTest, ParseHostPortTakesOnlyAWholePortAfterTheLastColon) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, int>> want;
    };
    const Case cases[] = {
        {"proxy.example:3128", std::make_pair("proxy.example", 3128)},
        {"10.0.0.1:1", std::make_pair("10.0.0.1", 1)},
        {"h:65535", std::make_pair("h", 65535)},
        {"h:0", std::make_pair("h", 0)},
        {":8080", std::make_pair("", 8080)},
        {"a:b:80", std::make_pair("a:b", 80)},
        {"h:00080", std::make_pair("h", 80)},
        {"h:65536", std::nullopt},
        {"h:000080", std::nullopt},
        {"h:", std::nullopt},
        {"h", std::nullopt},
        {"", std::nullopt},
        {"h:80 ", std::nullopt},
        {"h:+80", std::nullopt},
        {"h:-1", std::nullopt},
        {"h:3128->US", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseHostPort(c.text);
        // Presence is asserted first so a refused parse is never dereferenced below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(std::make_pair(got->host, got->port), *c.want) << c.text;
        }
    }
}

// ipv4Literal takes only four decimal parts each 0..255. isAddressLiteral also takes IPv6 forms,
// including an IPv4-mapped one; shorthand, hex parts, names, markup and host:port are neither.
TEST(NetAddressTest, AddressLiteralsAreDottedQuadsAndIpv6Only) {
    struct Case {
        const char* text;
        bool ipv4, literal;
    };
    const Case cases[] = {
        {"127.0.0.1", true, true},
        {"255.255.255.255", true, true},
        {"::1", false, true},
        {"2001:db8::43", false, true},
        {"::ffff:192.0.2.1", false, true},
        {"127.1", false, false},  // inet_addr would take it, a literal it is not
        {"0x7f.0.0.1", false, false},
        {"256.0.0.1", false, false},
        {"localhost", false, false},
        {"<html>", false, false},
        {"", false, false},
        {"1.2.3.4:80", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ipv4Literal(c.text).has_value(), c.ipv4) << c.text;
        EXPECT_EQ(isAddressLiteral(c.text), c.literal) << c.text;
    }
    // addressText turns a parsed address back into the same dotted text.
    EXPECT_EQ(addressText(*ipv4Literal("192.0.2.7")), "192.0.2.7");
}

// A dotted address is answered even with a lookup that always fails, so it never reaches the
// lookup. An empty lookup ({}) still resolves localhost to 127.0.0.1. A wakeFd of -1 gives the
// same answers as a real one, and a failing lookup gives an empty result.
TEST(NetAddressTest, ResolveUnlessWokenAnswersLikeResolveFirst) {
    // A new eventfd counts zero, so it is not signalled during these cases.
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    ASSERT_TRUE(wake);
    const FirstAddressLookup none = [](const std::string&) { return std::nullopt; };
    const FirstAddressLookup fixed = [](const std::string&) { return inetAddr("192.0.2.9"); };
    struct Case {
        const char* host;
        int wakeFd;
        FirstAddressLookup lookup;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"127.0.0.1", wake.get(), none, "127.0.0.1"},  // a dotted address is never looked up
        {"localhost", wake.get(), {}, "127.0.0.1"},    {"localhost", -1, {}, "127.0.0.1"},
        {"name.test", wake.get(), fixed, "192.0.2.9"}, {"name.test", -1, fixed, "192.0.2.9"},
        {"name.test", wake.get(), none, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = resolveFirstUnlessWoken(c.host, c.wakeFd, c.lookup);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.host;
        if (got) {
            EXPECT_EQ(addressText(*got), *c.want) << c.host;
        }
    }
}

// A lookup that does not end: the wake ends the wait, and the lookup finishes later alone.
TEST(NetAddressTest, AWakeGivesUpALookupThatHangs) {
    // opened keeps the lookup blocked until the test releases it, and left reports that the lookup
    // ran to its end; left is shared so the promise outlives this scope if the lookup runs on
    // after the wait returns.
    std::promise<void> open;
    const std::shared_future<void> opened = open.get_future().share();
    const auto left = std::make_shared<std::promise<void>>();
    std::future<void> hasLeft = left->get_future();
    const FirstAddressLookup stuck = [opened, left](const std::string&) {
        opened.wait();
        left->set_value();
        return inetAddr("127.0.0.1");
    };
    const UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    ASSERT_TRUE(wake);
    auto waited = std::async(std::launch::async, [&] {
        return resolveFirstUnlessWoken("name.test", wake.get(), stuck);
    });
    const std::uint64_t one = 1;
    // Adding one to the eventfd counter is the wake signal.
    EXPECT_EQ(::write(wake.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    // The bounded wait makes a wake that does not work fail the test instead of hanging it.
    const bool returned = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The lookup is released before the ASSERT so it can finish whether or not the wait returned;
    // otherwise its thread would stay blocked for good.
    open.set_value();
    ASSERT_TRUE(returned) << "the wake did not end the wait";
    // A wait that was given up yields no address, even though the lookup later returns one.
    EXPECT_FALSE(waited.get());
    // After release, the abandoned lookup still finishes on its own.
    EXPECT_EQ(hasLeft.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// A lookup that does not end: the time-out ends the wait, and the lookup finishes later alone.
TEST(NetAddressTest, ATimeOutGivesUpALookupThatHangs) {
    std::promise<void> open;
    const std::shared_future<void> opened = open.get_future().share();
    const FirstAddressLookup stuck = [opened](const std::string&) {
        opened.wait();
        return inetAddr("127.0.0.1");
    };
    auto waited = std::async(std::launch::async, [&] {
        // No wake descriptor here; only the 50 ms limit can end the wait.
        return resolveFirstUnlessWoken("name.test", -1, stuck, std::chrono::milliseconds(50));
    });
    const bool returned = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    open.set_value();
    ASSERT_TRUE(returned) << "the time-out did not end the wait";
    EXPECT_FALSE(waited.get());
}

}  // namespace
}  // namespace cl::platform::net
