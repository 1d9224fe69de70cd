// The import dialog's logic: normalisation, loading files, saving CustomProxy.txt.
#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "proxylist/ImportModel.h"
#include "proxylist/ProxyPasswords.h"
#include "tests/proxylist/ListsFixture.h"
#include "tests/support/Keyring.h"

namespace {

using namespace cl::proxylist;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;

TEST(ImportNormaliseTest, Tokens) {
    struct Case {
        const char* text;
        const char* normal;
    } cases[] = {
        {"1.2.3.4:80 5.6.7.8:3128", "1.2.3.4:80\r\n5.6.7.8:3128\r\n"},
        {"Germany\r\n1.2.3.4:80\r\n", "1.2.3.4:80\r\n"},
        {"a.b:1  \n\n c.d:2\r", "a.b:1\r\nc.d:2\r\n"},
        {"host:80 1.2.3.4 x.y:1\tz.w:2", "x.y:1\tz.w:2\r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportModel::normalise(c.text), c.normal) << c.text;
    EXPECT_TRUE(ImportModel::lineTest("1.2.3.4:80"));
    EXPECT_FALSE(ImportModel::lineTest("1.2.3.4:80 x"));
    EXPECT_FALSE(ImportModel::lineTest("1.2.3.4:80\tx"));
    EXPECT_FALSE(ImportModel::lineTest("1234:80"));
}

class ImportModelTest : public ListsFixture {};

TEST_F(ImportModelTest, OpenLoadSave) {
    putFile(kCustomProxyFile, "1.1.1.1:80\r\n\r\n\t\r\n2.2.2.2:8080\r\n");
    ImportModel dialog;
    dialog.open();
    EXPECT_EQ(dialog.editText, "1.1.1.1:80\r\n2.2.2.2:8080\r\n");

    dialog.editText += "Peru 3.3.3.3:3128 4.4.4.4:80";
    dialog.loadFile(fixturePath("import.txt"));
    dialog.loadFile(fixturePath("missing.txt"));
    const char* want =
        "1.1.1.1:80\r\n2.2.2.2:8080\r\n3.3.3.3:3128\r\n4.4.4.4:80\r\n1.2.3.4:80\r\n9.9.9.9:"
        "8080\r\n";
    EXPECT_EQ(dialog.editText, want);

    RegDwordValue(st::kProxyDriverCLList).Set(1);
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(fileText(kCustomProxyFile), want);
    EXPECT_EQ(RegDwordValue(st::kProxyDriverCLList).Get(), 0u);
    EXPECT_EQ(RegDwordValue(st::kProxyDriverCustomList).Get(), 1u);
}

TEST_F(ImportModelTest, PasswordsGoToTheKeyringNeverIntoTheList) {
    if (!cl::test::PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    cl::test::PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    const std::vector<std::string> passwords = {"s3cret-one", "s3cret-two", "s3cret-three",
                                                "s3cret-four"};

    ImportModel dialog;
    dialog.editText =
        "socks5://alice:s3cret-one@1.2.3.4:1080 bob:s3cret-two@5.6.7.8:3128\n"
        "9.9.9.9:80 carol:s3cret-three@bad.host:port";
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(fileText(kCustomProxyFile),
              "socks5://alice@1.2.3.4:1080\r\nbob@5.6.7.8:3128\r\n9.9.9.9:80\r\n");
    EXPECT_EQ(dialog.editText, fileText(kCustomProxyFile));
    EXPECT_EQ(dialog.notice, "A line with a user was left out: bad port.");
    // Whoever uses the proxy finds its password under its kind, host, port and user.
    EXPECT_EQ(withPassword("socks5://alice@1.2.3.4:1080").password, "s3cret-one");
    EXPECT_EQ(withPassword("bob@5.6.7.8:3128->Peru").password, "s3cret-two");
    std::string why;
    EXPECT_EQ(withPassword("alice@1.2.3.4:1080", &why).password, "");  // HTTP: another item
    EXPECT_EQ(why, "no password in the keyring");

    // No keyring answers: the proxy is kept without its password, and the user is told.
    desktop.stopKeyring();
    dialog.editText = "socks5://dave:s3cret-four@1.2.3.4:1081";
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(fileText(kCustomProxyFile), "socks5://dave@1.2.3.4:1081\r\n");
    EXPECT_EQ(dialog.notice.rfind("The password of socks5://dave@1.2.3.4:1081 was not kept: no "
                                  "keyring answers (",
                                  0),
              0u)
        << dialog.notice;
    for (const auto& pw : passwords) {
        EXPECT_EQ(dialog.notice.find(pw), std::string::npos);
        EXPECT_EQ(cl::test::filesHolding(world_.prefix(), pw), std::vector<std::string>{}) << pw;
    }
}

}  // namespace
