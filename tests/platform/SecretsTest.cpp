// The keyring module against a real Secret Service (gnome-keyring) on a private session bus,
// and without one.
#include "platform/secrets/Secrets.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/Keyring.h"
#include "tests/support/TempPrefix.h"

namespace {
using cl::platform::secrets::Keyring;
using cl::platform::secrets::Outcome;
using cl::platform::secrets::SecretKey;
using namespace std::chrono_literals;

constexpr const char* kSchema = "org.example.SecretsTest";

class SecretsTest : public cl::test::PrefixTest {};

TEST_F(SecretsTest, EachKeyHoldsItsOwnPassword) {
    if (!cl::test::PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    cl::test::PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    const Keyring keyring(kSchema);
    // Keys that differ in one part each: none may answer for another.
    const SecretKey keys[] = {
        {"socks5", "127.0.0.1", 1080, "alice"}, {"http", "127.0.0.1", 1080, "alice"},
        {"socks5", "127.0.0.2", 1080, "alice"}, {"socks5", "127.0.0.1", 1081, "alice"},
        {"socks5", "127.0.0.1", 1080, "bob"},
    };
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const auto stored = keyring.store(keys[i], "pw " + std::to_string(i) + " :@%", "proxy");
        ASSERT_EQ(stored.outcome, Outcome::Done) << stored.error;
    }
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const auto found = keyring.lookup(keys[i]);
        EXPECT_EQ(found.outcome, Outcome::Done) << found.error;
        EXPECT_EQ(found.password, "pw " + std::to_string(i) + " :@%");
    }
    // A new password replaces the old one; removal leaves the others.
    ASSERT_EQ(keyring.store(keys[0], "changed", "proxy").outcome, Outcome::Done);
    EXPECT_EQ(keyring.lookup(keys[0]).password, "changed");
    ASSERT_EQ(keyring.remove(keys[0]).outcome, Outcome::Done);
    EXPECT_EQ(keyring.lookup(keys[0]).outcome, Outcome::NotFound);
    EXPECT_EQ(keyring.remove(keys[0]).outcome, Outcome::Done);
    EXPECT_EQ(keyring.lookup(keys[1]).password, "pw 1 :@%");
    EXPECT_EQ(keyring.lookup({"socks5", "127.0.0.9", 1080, "alice"}).outcome, Outcome::NotFound);
}

TEST_F(SecretsTest, NoKeyringIsSaidAtOnce) {
    const Keyring keyring(kSchema, 5s);
    const SecretKey key{"http", "127.0.0.1", 3128, "alice"};
    // TempPrefix leaves no session bus: nothing is started on the way.
    const auto t0 = std::chrono::steady_clock::now();
    const auto noBus = keyring.store(key, "secret", "proxy");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(noBus.outcome, Outcome::NoKeyring);
    EXPECT_EQ(noBus.error, "no session bus to reach a keyring on");
    EXPECT_EQ(keyring.lookup(key).outcome, Outcome::NoKeyring);

    if (!cl::test::PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    cl::test::PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    desktop.stopKeyring();  // a bus, but no Secret Service on it
    const auto none = keyring.lookup(key);
    EXPECT_EQ(none.outcome, Outcome::NoKeyring);
    EXPECT_FALSE(none.error.empty());
    EXPECT_EQ(none.error.find('\n'), std::string::npos);
    EXPECT_EQ(keyring.store(key, "secret", "proxy").outcome, Outcome::NoKeyring);
}

}  // namespace
