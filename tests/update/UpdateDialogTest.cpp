// The update dialog on the offscreen platform against the real cloakline-webserver: up to date,
// a new signed version installed and committed at Close, a tampered file refused with the old
// program kept. The window's thread stays free while the server is asked.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "tests/update/UpdateFixture.h"
#include "update/UpdateTexts.h"
#include "update/qt/UpdateDialog.h"

namespace {

using namespace cl::update;
using cl::test::waitFor;

class UpdateDialogTest : public cl::test::UpdateTest {
  protected:
    // The Qt application is created first, ahead of the prefix and server the fixture sets up and
    // before any dialog in the test body.
    void SetUp() override {
        cl::test::qtApp();
        UpdateTest::SetUp();
    }
    // A start callback that runs nothing, so no command word takes effect during these tests.
    UpdateModel::StartTunewright quiet() {
        return [](const char*) {};
    }
    static QString status(const UpdateDialog& d) { return d.statusLabel()->text(); }
    // Closed means hidden and no worker still running, so files are checked only after close's
    // work has ended.
    static bool closed(const UpdateDialog& d) { return !d.isVisible() && !d.busy(); }
};

TEST_F(UpdateDialogTest, UpToDateOffersNoDownload) {
    publish("1.2", "program");
    setTunewrightVer("1.2");
    UpdateDialog dialog(quiet());
    dialog.show();
    // The version check runs off the window's thread, so the status is waited for instead of read
    // right after show.
    ASSERT_TRUE(waitFor([&] { return status(dialog) == kUpToDate; }))
        << status(dialog).toStdString();
    // When up to date, only Close is offered.
    EXPECT_FALSE(dialog.downloadButton()->isVisible());
    EXPECT_TRUE(dialog.closeButton()->isVisible());
    dialog.closeButton()->click();
    EXPECT_TRUE(waitFor([&] { return closed(dialog); }));
    EXPECT_EQ(tunewrightVer(), "1.2");
}

TEST_F(UpdateDialogTest, NewSignedVersionIsInstalledAndCommittedAtClose) {
    const std::string program(40000, 'n');
    publish("2.0", program);
    installProgram("old program");
    setTunewrightVer("1.0");
    UpdateDialog dialog(quiet());
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.downloadButton()->isVisible(); }))
        << status(dialog).toStdString();
    EXPECT_TRUE(status(dialog).contains("<<version 2.0>>"));
    dialog.downloadButton()->click();
    // The status comes a moment before the worker's end turns the button to Done.
    ASSERT_TRUE(waitFor([&] {
        return status(dialog) == kDownloadComplete && dialog.downloadButton()->text() == kDoneText;
    })) << status(dialog).toStdString();
    EXPECT_TRUE(dialog.progressBar()->isVisible());
    EXPECT_EQ(dialog.downloadButton()->text(), kDoneText);
    // The figures label has been filled from the transfer's progress.
    EXPECT_FALSE(dialog.figuresLabel()->text().isEmpty());
    // Close is what commits: the program is replaced, the backup removed and the version recorded
    // as 2.0.
    dialog.closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return closed(dialog); }));
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    EXPECT_FALSE(appFile("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "2.0");
}

TEST_F(UpdateDialogTest, TamperedFileIsRefusedAndTheOldProgramStays) {
    publish("2.0", std::string(3000, 'g'));
    // Same size as the signed program but different bytes, so only the signature check can tell
    // them apart.
    ASSERT_TRUE(server_->writeFile("Tunewright.exe", std::string(3000, 'e')));
    installProgram("old program");
    setTunewrightVer("1.0");
    UpdateDialog dialog(quiet());
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.downloadButton()->isVisible(); }));
    dialog.downloadButton()->click();
    // Checked with contains rather than equality, because the reason is followed by the generic
    // failure text.
    ASSERT_TRUE(waitFor([&] { return status(dialog).contains(kBadSignature); }))
        << status(dialog).toStdString();
    dialog.closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return closed(dialog); }));
    // After Close the old program and version 1.0 remain.
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_EQ(tunewrightVer(), "1.0");
}

}  // namespace
