// The import dialog's logic: normalisation, loading files, saving CustomProxy.txt.
#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "proxylist/ImportModel.h"
#include "tests/proxylist/ListsFixture.h"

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

}  // namespace
