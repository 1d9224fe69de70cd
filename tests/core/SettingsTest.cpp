/*
 * Checks the registry-backed settings: how a value path splits into key and name, table and caller
 * defaults for absent values, when Set, Store and Write reach the registry, and how numbers and
 * text are read back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/SettingPath.h"
#include "core/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace {

using cl::core::RegDwordValue;
using cl::core::RegStringValue;
using cl::platform::Hive;
using cl::platform::Registry;

class SettingsTest : public cl::test::PrefixTest {};

// Leading backslashes are dropped, a doubled separator collapses, and a path with no separator
// gives an empty key.
TEST(SettingPathTest, SplitsKeyAndName) {
    struct Case {
        const char* path;
        const char* key;
        const char* name;
    } cases[] = {
        {"Software\\Cloakline\\LocalPort", "Software\\Cloakline", "LocalPort"},
        {"Software\\Cloakline\\Setari\\AutoClean", "Software\\Cloakline\\Setari", "AutoClean"},
        {"\\\\Software\\Cloakline\\X", "Software\\Cloakline", "X"},
        {"Software\\Cloakline\\\\Y", "Software\\Cloakline", "Y"},
        {"Alone", "", "Alone"},
    };
    for (const auto& c : cases) {
        const auto sp = cl::core::splitValuePath(c.path);
        EXPECT_EQ(sp.keyPath, c.key) << c.path;
        EXPECT_EQ(sp.valueName, c.name) << c.path;
    }
}

// Reading an absent value gives its default without creating the key; only the first Set creates
// it.
TEST_F(SettingsTest, MissingKeyGivesDefaultAndFirstSetCreatesIt) {
    RegDwordValue port(cl::core::settings::kLocalPort);
    EXPECT_EQ(port.Get(), 8080u);
    EXPECT_FALSE(port.readFlag());
    EXPECT_FALSE(Registry::keyExists(Hive::LocalMachine, "Software\\Cloakline"));
    port.Set(9090);
    EXPECT_TRUE(port.readFlag());
    EXPECT_TRUE(Registry::keyExists(Hive::LocalMachine, "Software\\Cloakline"));
    EXPECT_EQ(RegDwordValue(cl::core::settings::kLocalPort).Get(), 9090u);
}

TEST_F(SettingsTest, AbsentValuesReadTheirTableDefaults) {
    namespace st = cl::core::settings;
    EXPECT_EQ(RegDwordValue(st::kHideHint).Get(), 1u);
    EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 0u);
    EXPECT_EQ(RegStringValue(st::kServerHost).Get(), "127.0.0.1:8480");
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), "");
    // A caller's own default still wins (the Options page reads LocalPort as 0).
    EXPECT_EQ(RegDwordValue(st::kLocalPort, 0).Get(), 0u);
}

// A path with a subkey writes under that subkey, not under its parent.
TEST_F(SettingsTest, SubkeyPathOpensSubkey) {
    RegDwordValue(cl::core::settings::kAutoClean).Set(1);
    EXPECT_TRUE(
        Registry::queryValue(Hive::LocalMachine, "Software\\Cloakline\\Setari", "AutoClean"));
    EXPECT_FALSE(Registry::queryValue(Hive::LocalMachine, "Software\\Cloakline", "AutoClean"));
}

TEST_F(SettingsTest, TextStoredWithItsNul) {
    RegStringValue(cl::core::settings::kLastMode).Set("abc");
    // The key and value names differ in case from those written, yet the value is found.
    const auto v = Registry::queryValue(Hive::LocalMachine, "software\\CLOAKLINE", "lastmode");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, cl::platform::kRegSz);
    // Four bytes: the text and its NUL.
    EXPECT_EQ(v->data, std::string("abc\0", 4));
    EXPECT_EQ(RegStringValue(cl::core::settings::kLastMode).Get(), "abc");
}

TEST_F(SettingsTest, SetOfCachedValueWritesNothing) {
    RegDwordValue(cl::core::settings::kUseProxy).Set(1);
    // changeCounter rises once per write, so it shows whether Set reached the registry.
    const auto before = Registry::changeCounter();
    RegDwordValue v(cl::core::settings::kUseProxy);
    // This equals the stored 1, so nothing is written; the following 0 differs and writes once.
    v.Set(1);
    EXPECT_EQ(Registry::changeCounter(), before);
    v.Set(0);
    EXPECT_EQ(Registry::changeCounter(), before + 1);
    EXPECT_EQ(v.Get(), 0u);
    v.Write();  // unconditional
    EXPECT_EQ(Registry::changeCounter(), before + 2);
}

// Store writes once per call, whether the value is absent, the same or another one, and
// gives a stored value of another type ours.
TEST_F(SettingsTest, StoreWritesOnceEvenWhenUnchanged) {
    Registry::setValue(Hive::LocalMachine, "Software\\Cloakline", "Odd", cl::platform::kRegBinary,
                       std::string("\x01\x00", 2));
    struct Step {
        const char* name;
        std::uint32_t value;
    };
    // Absent twice with 0 shows Store writing even an unchanged value; the last step turns the
    // two-byte binary Odd into a DWORD.
    const Step steps[] = {{"Absent", 0}, {"Absent", 0}, {"Absent", 5}, {"Odd", 1}};
    for (const Step& s : steps) {
        const std::string path = std::string("Software\\Cloakline\\") + s.name;
        RegDwordValue v(path);
        const auto before = Registry::changeCounter();
        v.Store(s.value);
        EXPECT_EQ(Registry::changeCounter(), before + 1) << s.name << " " << s.value;
        const auto stored = Registry::queryValue(Hive::LocalMachine, "Software\\Cloakline", s.name);
        ASSERT_TRUE(stored) << s.name;
        EXPECT_EQ(stored->type, cl::platform::kRegDword) << s.name;
        EXPECT_EQ(RegDwordValue(path).Get(), s.value) << s.name;
    }
    RegStringValue text(cl::core::settings::kLastMode);
    const auto before = Registry::changeCounter();
    // Two equal empty strings still cost two writes, and the value then counts as present.
    text.Store("");
    text.Store("");
    EXPECT_EQ(Registry::changeCounter(), before + 2);
    EXPECT_TRUE(RegStringValue(cl::core::settings::kLastMode).readFlag());
}

TEST_F(SettingsTest, FailedReadLeavesReadFlagSoNextGetReadsAgain) {
    // With no stored value the read fails, Get gives the caller's "none", and readFlag stays
    // false.
    RegStringValue v(cl::core::settings::kProxyName, "none");
    EXPECT_FALSE(v.readFlag());
    EXPECT_EQ(v.Get(), "none");
    RegStringValue(cl::core::settings::kProxyName).Set("1.2.3.4:80");
    EXPECT_EQ(v.Get(), "1.2.3.4:80");  // read again, since the first read failed
    EXPECT_TRUE(v.readFlag());
}

TEST_F(SettingsTest, NumberReadIgnoresTypeButNeedsFourBytes) {
    Registry::setValue(Hive::LocalMachine, "Software\\Cloakline", "Two", cl::platform::kRegBinary,
                       std::string("\x05\x01", 2));
    // The two bytes read little-endian, 0x05 low and 0x01 next, giving 0x105 although the type is
    // binary.
    EXPECT_EQ(RegDwordValue("Software\\Cloakline\\Two", 7).Get(), 0x105u);
    RegStringValue("Software\\Cloakline\\Long").Set("longer than four");
    // "longer than four" with its NUL is 17 bytes, too long for a number, so the caller's 7 comes
    // back and readFlag stays false.
    RegDwordValue tooLong("Software\\Cloakline\\Long", 7);
    EXPECT_EQ(tooLong.Get(), 7u);
    EXPECT_FALSE(tooLong.readFlag());
}

}  // namespace
