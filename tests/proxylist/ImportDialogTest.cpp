// The import dialog on the offscreen platform: it opens with the previous list, the file button
// adds the valid lines of a file with mixed lines, OK saves and switches the Proxy Driver to its
// own list, Cancel saves nothing.
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/qt/ImportDialog.h"
#include "tests/proxylist/ListsFixture.h"
#include "tests/support/QtApp.h"
#include "ui/qt/MessageBox.h"

namespace {

using namespace cl::proxylist;
namespace st = cl::core::settings;
using cl::ui::MessageBox;

class ImportDialogTest : public ListsFixture {
  protected:
    void SetUp() override {
        cl::test::qtApp();
        MessageBox::clearAnswers();
    }
    void TearDown() override { MessageBox::clearAnswers(); }
    static unsigned value(const char* path) { return cl::core::RegDwordValue(path, 9).Get(); }
};

TEST_F(ImportDialogTest, FileWithMixedLinesThenOk) {
    putFile(kCustomProxyFile, "1.1.1.1:80\r\n\t\r\n");
    const std::string file = world_.dir() + "/found.txt";
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        file, "2.2.2.2:8080\nno address here\n3.3.3.3:3128 fast one\n4.4.4.4:80\n\n5.5.5.5:81\n"));

    ImportDialog dialog;
    EXPECT_EQ(dialog.edit()->toPlainText(), "1.1.1.1:80\n");
    dialog.edit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.edit(), "6.6.6.6:1 Germany 7.7.7.7:2");
    MessageBox::setNextHandler([&](QDialog& d) {
        auto& chooser = dynamic_cast<QFileDialog&>(d);
        chooser.selectFile(QString::fromStdString(file));
        return int(QDialog::Accepted);
    });
    dialog.fileButton()->click();
    EXPECT_EQ(dialog.edit()->toPlainText(),
              "1.1.1.1:80\n6.6.6.6:1\n7.7.7.7:2\n2.2.2.2:8080\n4.4.4.4:80\n");

    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(fileText(kCustomProxyFile),
              "1.1.1.1:80\r\n6.6.6.6:1\r\n7.7.7.7:2\r\n2.2.2.2:8080\r\n4.4.4.4:80\r\n");
    EXPECT_EQ(cl::core::RegDwordValue(st::kProxyDriverCLList).Get(), 0u);
    EXPECT_EQ(value(st::kProxyDriverCustomList), 1u);
}

TEST_F(ImportDialogTest, CancelAndAChooserClosedWithoutAFileChangeNothing) {
    putFile(kCustomProxyFile, "1.1.1.1:80\r\n");
    ImportDialog dialog;
    MessageBox::setNextAnswer(QDialog::Rejected);
    dialog.fileButton()->click();
    EXPECT_EQ(dialog.edit()->toPlainText(), "1.1.1.1:80\n");
    dialog.edit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.edit(), "9.9.9.9:9");
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(fileText(kCustomProxyFile), "1.1.1.1:80\r\n");
    EXPECT_EQ(value(st::kProxyDriverCLList), 9u);
    EXPECT_EQ(value(st::kProxyDriverCustomList), 9u);
}

TEST_F(ImportDialogTest, AListThatCannotBeWrittenIsReportedAndSwitchesNothing) {
    // A folder in the file's place: the rename onto it fails, whoever runs the test.
    const std::string path = listFilePath(kCustomProxyFile);
    ASSERT_TRUE(std::filesystem::create_directory(path));
    ASSERT_TRUE(cl::platform::writeFileAtomic(path + "/keep", "x"));
    ImportDialog dialog;
    QTest::keyClicks(dialog.edit(), "6.6.6.6:1");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    dialog.okButton()->click();
    EXPECT_EQ(MessageBox::lastText().toStdString(), kImportNotSaved);
    EXPECT_TRUE(dialog.isVisible() || dialog.result() != QDialog::Accepted);
    EXPECT_EQ(dialog.edit()->toPlainText(), "6.6.6.6:1");
    EXPECT_EQ(value(st::kProxyDriverCLList), 9u);
    EXPECT_EQ(value(st::kProxyDriverCustomList), 9u);
}

// No keyring answers (the test's session has no bus): OK keeps the proxy without its
// password, and a warning says so.
TEST_F(ImportDialogTest, APasswordNoKeyringTakesIsSaidAndNotKept) {
    ImportDialog dialog;
    QTest::keyClicks(dialog.edit(), "socks5://alice:s3cret@6.6.6.6:1080");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(MessageBox::lastText().toStdString(),
              "The password of socks5://alice@6.6.6.6:1080 was not kept: no keyring answers (no "
              "session bus to reach a keyring on). The proxy is kept without its password.");
    EXPECT_EQ(fileText(kCustomProxyFile), "socks5://alice@6.6.6.6:1080\r\n");
}

}  // namespace
