// Identifiers, access lists stored with keys, and deletes that honour them.
#include "platform/security/Security.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempPrefix.h"

using namespace cl::platform;

namespace {

// The Sid of the current user, which the text-form test shows as S-1-22-1 followed by the uid.
const Sid kUser = Sid::currentUser();
// A Sid of the same shape as kUser with a different last number; it prints as S-1-22-1-4242424.
const Sid kOther{22, {1, 4242424}};

// The Ace fields in order are: the allow flag, the flags byte, the access mask and the Sid. Flags
// default to 0.
Ace allow(const Sid& s, std::uint32_t mask, std::uint8_t flags = 0) {
    return {true, flags, mask, s};
}
Ace deny(const Sid& s, std::uint32_t mask, std::uint8_t flags = 0) {
    return {false, flags, mask, s};
}

// Checks three well-known Sids, then a round trip. Each listed text, including one with a hex
// authority and one with no sub-authority, parses and prints back unchanged.
TEST(Sid, TextForms) {
    EXPECT_EQ(kUser.text(), "S-1-22-1-" + std::to_string(::getuid()));
    EXPECT_EQ(Sid::localSystem().text(), "S-1-5-18");
    EXPECT_EQ(Sid::everyone().text(), "S-1-1-0");
    for (const char* t :
         {"S-1-5-18", "S-1-22-1-1000", "S-1-5-21-1-2-3-500", "S-1-0x123456789ABC-7", "S-1-1"}) {
        const auto s = Sid::parse(t);
        ASSERT_TRUE(s) << t;
        EXPECT_EQ(s->text(), t);
    }
    // A lowercase s is accepted; it parses to authority 22 with sub-authorities 1 and 7.
    EXPECT_EQ(Sid::parse("s-1-22-1-7"), (Sid{22, {1, 7}}));
    // Refused inputs: a missing or empty part, a revision other than 1, and trailing characters.
    // Also refused are a sub-authority of 4294967296, one past the largest 32-bit value, a
    // thirteen-digit hex authority where twelve digits parse, and seventeen sub-authorities.
    for (const char* bad :
         {"", "S-1", "S-2-5-18", "X-1-5", "S-1-5-", "S-1-5-18x", "S-1--5", "S-1-5-4294967296",
          "S-1-0x1000000000000", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"})
        EXPECT_FALSE(Sid::parse(bad)) << bad;
}

// The cases are: no owner and no list; an owner only; an empty list, which differs from no list;
// and both owner and list.
TEST(KeySecurityBlob, RoundTripAndDamage) {
    const KeySecurity cases[] = {
        {},
        {kUser, std::nullopt},
        {std::nullopt, std::vector<Ace>{}},
        {Sid::localSystem(),
         std::vector<Ace>{allow(kUser, kKeyAllAccess, 3), deny(Sid::everyone(), kAccessDelete)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeySecurity::decode(c.encode()), c) << c.encode();
    // An empty KeySecurity encodes to the empty string.
    EXPECT_EQ(KeySecurity().encode(), "");
    // The encoding is line based: an owner line, a dacl line, then one line per entry. Each entry
    // line holds allow or deny, the flags in decimal, the mask as 0x with eight hex digits, and
    // the Sid text.
    EXPECT_EQ(KeySecurity({kUser, std::vector<Ace>{allow(kOther, 0xF003F, 3)}}).encode(),
              "owner " + kUser.text() + "\ndacl\nallow 3 0x000f003f S-1-22-1-4242424\n");
    // Damage never opens a key: it reads as a list that grants nothing.
    const KeySecurity closed{std::nullopt, std::vector<Ace>{}};
    // Each bad text decodes to the closed form. The faults are: no "dacl" line, an owner Sid that
    // does not parse, an entry before any dacl line, a mask without 0x, an unknown entry kind, and
    // a flags number too large for a byte.
    for (const char* bad :
         {"garbage", "owner S-x", "allow 0 0x1 S-1-1-0", "dacl\nallow 0 1 S-1-1-0",
          "dacl\nmaybe 0 0x1 S-1-1-0", "dacl\nallow 999 0x1 S-1-1-0"})
        EXPECT_EQ(KeySecurity::decode(bad), closed) << bad;
}

TEST(AccessCheck, Table) {
    const std::vector<Sid> me{kUser, Sid::everyone()};
    using L = std::vector<Ace>;
    // The rules the cases pin down. No list grants all, while an empty list grants nothing.
    // Allowed rights add up over entries for any identity in me and must cover every desired
    // right. Entries are read in order: a deny of a desired right placed before the allow refuses,
    // but a deny placed after it, or a deny of another right, does not. Inherit-only entries are
    // skipped, and kGenericAll counts as all key rights. The owner gets WriteDac and ReadControl
    // without any entry, but not delete.
    struct Case {
        const char* what;
        KeySecurity sec;
        std::uint32_t desired;
        bool granted;
    } cases[] = {
        {"no list", {}, kKeyAllAccess, true},
        {"empty list", {std::nullopt, L{}}, kAccessDelete, false},
        {"allowed", {std::nullopt, L{allow(kUser, kAccessDelete)}}, kAccessDelete, true},
        {"partly allowed", {std::nullopt, L{allow(kUser, kAccessDelete)}}, kKeyAllAccess, false},
        {"allow summed over entries",
         {std::nullopt, L{allow(kUser, kAccessDelete), allow(Sid::everyone(), kKeyQueryValue)}},
         kAccessDelete | kKeyQueryValue,
         true},
        {"other identity only",
         {std::nullopt, L{allow(kOther, kKeyAllAccess)}},
         kAccessDelete,
         false},
        {"deny first wins",
         {std::nullopt, L{deny(Sid::everyone(), kAccessDelete), allow(kUser, kKeyAllAccess)}},
         kAccessDelete,
         false},
        {"allow first wins",
         {std::nullopt, L{allow(kUser, kKeyAllAccess), deny(Sid::everyone(), kAccessDelete)}},
         kAccessDelete,
         true},
        {"deny of another right",
         {std::nullopt, L{deny(kUser, kKeySetValue), allow(kUser, kKeyAllAccess)}},
         kAccessDelete,
         true},
        {"inherit-only entries skip this key",
         {std::nullopt, L{allow(kUser, kKeyAllAccess, kInheritOnly | 3)}},
         kAccessDelete,
         false},
        {"generic all", {std::nullopt, L{allow(kUser, kGenericAll)}}, kKeyAllAccess, true},
        {"owner may change the list", {kUser, L{}}, kWriteDac | kReadControl, true},
        {"owner may not delete by that", {kUser, L{}}, kAccessDelete, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Security::accessGranted(c.sec, me, c.desired), c.granted) << c.what;
}

// currentIdentities puts the user first and Everyone last, with the getgid group, as authority 22
// with sub-authorities 2 and the gid, somewhere in the list; there are at least three entries.
TEST(Identities, UserGroupsEveryone) {
    const auto who = Security::currentIdentities();
    ASSERT_GE(who.size(), 3u);
    EXPECT_EQ(who.front(), kUser);
    EXPECT_EQ(who.back(), Sid::everyone());
    EXPECT_NE(
        std::find(who.begin(), who.end(), Sid{22, {2, static_cast<std::uint32_t>(::getgid())}}),
        who.end());
}

// A fixture for security stored on keys in the CurrentUser hive; kBase is the key under which each
// test builds a tree named by a user's Sid.
class KeySecurityTest : public cl::test::PrefixTest {
  protected:
    static constexpr Hive kCU = Hive::CurrentUser;
    const std::string kBase = "Software\\Microsoft\\Protected Storage System Provider\\";
    // Builds k\Data\<guid>\a and \b and a DWORD v on k\Data. That gives five keys from k down,
    // with a value in the middle, so deletes can be checked key by key.
    void makeTree(const std::string& k) {
        ASSERT_TRUE(
            Registry::createKey(kCU, k + "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db\\a"));
        ASSERT_TRUE(
            Registry::createKey(kCU, k + "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db\\b"));
        ASSERT_TRUE(Registry::setValue(kCU, k + "\\Data", "v", kRegDword, std::string(4, '\1')));
    }
};

TEST_F(KeySecurityTest, ReadAndWrittenWhole) {
    // A missing key has no security to read or set.
    EXPECT_FALSE(Security::keySecurity(kCU, "Software\\Missing"));
    EXPECT_FALSE(Security::setAccessList(kCU, "Software\\Missing", std::vector<Ace>{}));
    ASSERT_TRUE(Registry::createKey(kCU, "Software\\K"));
    // A fresh key has neither owner nor list, equal to KeySecurity{}, and the lookup ignores case.
    EXPECT_EQ(Security::keySecurity(kCU, "software\\k"), KeySecurity{});
    const KeySecurity sec{Sid::localSystem(), std::vector<Ace>{allow(kUser, kKeyAllAccess, 3)}};
    ASSERT_TRUE(Security::setKeySecurity(kCU, "Software\\K", sec));
    EXPECT_EQ(Security::keySecurity(kCU, "SOFTWARE\\K"), sec);
    // Only the list changes; the owner stays.
    ASSERT_TRUE(Security::setAccessList(kCU, "Software\\K", std::nullopt));
    // Setting the list to nullopt removes it but leaves LocalSystem as the owner.
    EXPECT_EQ(Security::keySecurity(kCU, "Software\\K"),
              (KeySecurity{Sid::localSystem(), std::nullopt}));
}

// With owner LocalSystem and a list that grants only LocalSystem, the user can neither change the
// list nor delete. takeOwnership succeeds and makes the user the owner. Ownership brings the right
// to change the list but not to delete; only a new list that grants delete lets the tree go.
TEST_F(KeySecurityTest, ChangingAForbiddingListNeedsOwnership) {
    ASSERT_TRUE(Registry::createKey(kCU, "Software\\K"));
    const std::vector<Ace> systemOnly{allow(Sid::localSystem(), kKeyAllAccess, 3)};
    ASSERT_TRUE(Security::setKeySecurity(kCU, "Software\\K", {Sid::localSystem(), systemOnly}));
    EXPECT_FALSE(Security::setAccessList(kCU, "Software\\K", std::nullopt));
    EXPECT_FALSE(Security::deleteKeyTree(kCU, "Software\\K"));
    ASSERT_TRUE(Security::takeOwnership(kCU, "Software\\K"));
    EXPECT_EQ(Security::keySecurity(kCU, "Software\\K")->owner, kUser);
    EXPECT_FALSE(Security::deleteKeyTree(kCU, "Software\\K"));  // owning is not deleting
    ASSERT_TRUE(
        Security::setAccessList(kCU, "Software\\K", std::vector<Ace>{allow(kUser, kAccessDelete)}));
    EXPECT_TRUE(Security::deleteKeyTree(kCU, "Software\\K"));
    EXPECT_FALSE(Registry::keyExists(kCU, "Software\\K"));
}

// On one deep key, a deny of delete for Everyone comes before an allow of everything for the user.
// That single list refuses the delete of the tree's root.
TEST_F(KeySecurityTest, DeleteRefusesWhatAnyListInTheTreeForbids) {
    const std::string k = kBase + kUser.text();
    makeTree(k);
    const std::string deep = k + "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db\\b";
    ASSERT_TRUE(Security::setAccessList(
        kCU, deep,
        std::vector<Ace>{deny(Sid::everyone(), kAccessDelete), allow(kUser, kKeyAllAccess)}));
    EXPECT_FALSE(Security::deleteKeyTree(kCU, k));
    // All or nothing: every key and value is still there.
    EXPECT_TRUE(Registry::keyExists(kCU, deep));
    EXPECT_TRUE(Registry::keyExists(kCU, k + "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db\\a"));
    EXPECT_TRUE(Registry::queryValue(kCU, k + "\\Data", "v"));
    // Keys outside the refused one can still go.
    EXPECT_TRUE(
        Security::deleteKeyTree(kCU, k + "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db\\a"));
    // Deleting a missing tree returns false.
    EXPECT_FALSE(Security::deleteKeyTree(kCU, "Software\\Missing"));
}

// The protected-storage clean: save the list, open the tree to the user and the system,
// delete it, and put the saved list back (which finds no key any more).
TEST_F(KeySecurityTest, ProtectedStorageCleanSteps) {
    const Sid user = Sid::currentUser();
    const std::string k = kBase + user.text();
    makeTree(k);
    const std::string e16 = k + "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db";
    // As found: the user's own keys, but only the system may touch them.
    const std::vector<Ace> systemOnly{allow(Sid::localSystem(), kKeyAllAccess, 3)};
    // Each of the five keys gets the user as owner and a list that allows only LocalSystem. As
    // owner, the user can change each list but cannot delete any key.
    for (const std::string& key : {k, k + "\\Data", e16, e16 + "\\a", e16 + "\\b"})
        ASSERT_TRUE(Security::setKeySecurity(kCU, key, {user, systemOnly}));
    ASSERT_FALSE(Security::deleteKeyTree(kCU, k));

    // The root's security is saved so that it can be put back after the delete.
    const auto saved = Security::keySecurity(kCU, k);
    ASSERT_TRUE(saved);
    // Opens each key to the user, with both inherit flags, and keeps the same LocalSystem entry as
    // before.
    const std::vector<Ace> open{allow(user, kKeyAllAccess, kObjectInherit | kContainerInherit),
                                allow(Sid::localSystem(), kKeyAllAccess, 3)};
    EXPECT_TRUE(Security::setAccessList(kCU, k, open));
    EXPECT_TRUE(Security::setAccessList(kCU, k + "\\Data", open));
    // setAccessListTree covers e16 and its subkeys a and b, while k and Data were set one by one.
    // So all five keys grant the user delete, and the tree delete can pass.
    EXPECT_TRUE(Security::setAccessListTree(kCU, e16, open));
    EXPECT_TRUE(Security::deleteKeyTree(kCU, k));
    EXPECT_FALSE(Registry::keyExists(kCU, k));
    // Putting the saved list back fails because the key is gone; kBase, its parent, stays.
    EXPECT_FALSE(Security::setAccessList(kCU, k, saved->dacl));
    EXPECT_TRUE(Registry::keyExists(kCU, kBase));
}

}  // namespace
