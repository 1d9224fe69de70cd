// cloakline-cli update against the real cloakline-webserver.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Cli.h"
#include "tests/support/Process.h"
#include "tests/update/UpdateFixture.h"
#include "update/UpdateModel.h"
#include "update/UpdateTexts.h"

namespace {

// Adds to the shared update fixture a helper that runs the command-line program and returns its
// exit code and its standard output and error.
class UpdateCliTest : public cl::test::UpdateTest {
  protected:
    static cl::test::RunResult cli(std::vector<std::string> args) {
        return cl::test::runCli(std::move(args));
    }
};

TEST_F(UpdateCliTest, CheckOnlyReportsAndChangesNothing) {
    installProgram("old program");
    setTunewrightVer("1.0");
    publish("2.0\n", "new program");
    // With --check the new version is only reported: the installed program and the recorded
    // version must stay as they were.
    auto r = cli({"update", "--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("There is a new version available <<version 2.0>>"), std::string::npos)
        << r.out;
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_EQ(tunewrightVer(), "1.0");

    setTunewrightVer("2.0");
    r = cli({"update", "--check"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Your version is up to date, no update necessary\n");
    // An unknown option is a usage error with exit code 2, distinct from the 1 that a refused
    // update gives.
    EXPECT_EQ(cli({"update", "--bogus"}).exitCode, 2);
}

TEST_F(UpdateCliTest, InstallsASignedUpdateAndRefusesATamperedOne) {
    installProgram("old program");
    setTunewrightVer("1.0");
    // 5000 bytes show as 4 KB in the progress line on standard error, so the figure is whole
    // kilobytes of 1024 rounded down: 5000 / 1024 = 4.88.
    const std::string program(5000, 'p');
    publish("2.0\n", program);
    auto r = cli({"update"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Download complete"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Tunewri... 100% 4 KB of 4 KB"), std::string::npos) << r.err;
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    // The command line commits at once, so no backup is left behind, unlike the model, which keeps
    // the backup until close.
    EXPECT_FALSE(appFile("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "2.0");

    publish("3.0\n", "next program");
    // Overwriting the program after publish leaves the signature made for 3.0 over different
    // bytes.
    ASSERT_TRUE(server_->writeFile("Tunewright.exe", "tampered program"));
    r = cli({"update"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("signature does not match"), std::string::npos) << r.out;
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    EXPECT_FALSE(appFile("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "2.0");
}

// The window's update holds the prefix until it is closed; the command line waits its turn.
TEST_F(UpdateCliTest, RefusedWhileTheWindowUpdates) {
    installProgram("old program");
    setTunewrightVer("1.0");
    const std::string program(3000, 'w');
    publish("2.0\n", program);
    {
        // The inner block bounds the window's model: while it lives, its completed download holds
        // the prefix, and leaving the block is what commits it.
        cl::update::UpdateModel window([](const char*) {});
        window.open();
        window.pressDownload();
        ASSERT_TRUE(window.waitForWorker(std::chrono::seconds(30)));
        ASSERT_EQ(window.state().status, cl::update::kDownloadComplete);
        const auto r = cli({"update"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(cl::update::kUpdateBusy), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("couldn't be processed"), std::string::npos) << r.out;
        // The window's backup still holds the old program, so the refused command line touched
        // nothing.
        EXPECT_EQ(appFile("TmpTunewright.exe"), "old program");
    }
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    EXPECT_EQ(tunewrightVer(), "2.0");
    EXPECT_EQ(cli({"update"}).out, "Your version is up to date, no update necessary\n");
}

}  // namespace
