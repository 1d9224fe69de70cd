// The update against the real cloakline-webserver: the version check, the download worker and
// what every way out of the dialog leaves at AppPath.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "tests/update/UpdateFixture.h"
#include "update/UpdateModel.h"
#include "update/UpdateTexts.h"

using namespace cl::update;
using cl::test::StartedWords;
using Words = std::vector<std::string>;

namespace {

constexpr auto kWait = std::chrono::seconds(30);

std::string programBytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

class UpdateModelTest : public cl::test::UpdateTest {
  protected:
    UpdateModel::StartTunewright recorder() {
        return [w = words_](const char* word) { w->add(word); };
    }
    std::string newVersionStatus(const std::string& v) {
        return cl::platform::format(kNewVersion, v.c_str());
    }
    // Opens, downloads and waits for the worker's end.
    void download(UpdateModel& m) {
        m.open();
        ASSERT_TRUE(m.state().downloadVisible) << m.state().status;
        m.pressDownload();
        ASSERT_TRUE(m.waitForWorker(kWait));
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(appPath_ + name); }

    std::shared_ptr<StartedWords> words_ = std::make_shared<StartedWords>();
};

TEST_F(UpdateModelTest, VersionCheck) {
    struct Case {
        const char* what;
        std::optional<std::string> reply;  // nullopt: no version file on the server
        std::string installed;
        std::string status;
        std::string serverVersion;
    } cases[] = {
        {"same version", "1.2\n", "1.2", kUpToDate, "1.2"},
        {"line feeds anywhere go", "1.\n2\n", "1.2", kUpToDate, "1.2"},
        {"new version", "1.3\n", "1.2", newVersionStatus("1.3"), "1.3"},
        {"trailing CR differs", "1.2\r\n", "1.2", newVersionStatus("1.2\r"), "1.2\r"},
        {"a page instead of the file", "<html><body>moved</body></html>", "1.2", kNoConnection,
         "<html><body>moved</body></html>"},
        {"'<' later is a version", "2.0 <beta>", "1.2", newVersionStatus("2.0 <beta>"),
         "2.0 <beta>"},
        {"empty reply", "", "1.2", kNoConnection, ""},
        {"no file (404)", std::nullopt, "1.2", kNoConnection, ""},
    };
    for (const auto& c : cases) {
        const std::string file = server_->filesDir() + "/tunewrightver.txt";
        if (c.reply)
            ASSERT_TRUE(server_->writeFile("tunewrightver.txt", *c.reply));
        else
            std::filesystem::remove(file);
        setTunewrightVer(c.installed);
        UpdateModel m(recorder());
        m.open();
        const auto s = m.state();
        EXPECT_EQ(s.status, c.status) << c.what;
        EXPECT_EQ(s.downloadVisible, c.status != kUpToDate && c.status != kNoConnection) << c.what;
        EXPECT_TRUE(s.closeVisible) << c.what;
        EXPECT_FALSE(s.progressVisible) << c.what;
        EXPECT_EQ(m.serverVersion(), c.serverVersion) << c.what;
        m.close();
        EXPECT_EQ(tunewrightVer(), c.installed) << c.what;  // a check alone changes nothing
    }
    server_->stop();
    UpdateModel m(recorder());
    m.open();
    EXPECT_EQ(m.state().status, kNoConnection);
}

TEST_F(UpdateModelTest, TunewrightStartsAroundEveryRequest) {
    publish("2.0", "new");
    setUseProxy(0);
    {
        UpdateModel m(recorder());
        m.open();
    }
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig"}));
    setUseProxy(1);
    {
        UpdateModel m(recorder());
        m.open();
    }
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig", "5IE_config"}));
}

TEST_F(UpdateModelTest, CompletedDownloadCommitsTheVersionFetchedAtClose) {
    setUseProxy(1);
    const std::string program = programBytes(3000, 'a');
    installProgram("old program");
    setTunewrightVer("1.0");
    publish("2.0\n", program);
    UpdateModel m(recorder());
    download(m);
    const auto s = m.state();
    EXPECT_EQ(s.status, kDownloadComplete);
    EXPECT_EQ(s.progressMax, 100);
    EXPECT_EQ(s.progressPos, 99);
    EXPECT_FALSE(s.downloadEnabled);
    EXPECT_EQ(s.downloadImages, ButtonImages::Done);
    EXPECT_EQ(s.figures.percent, "100");
    EXPECT_EQ(s.figures.receivedKb, "2");
    EXPECT_EQ(s.figures.expectedKb, "2");
    EXPECT_EQ(s.figures.displayName, "Tunewri...");
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    EXPECT_EQ(appFile("TmpTunewright.exe"), "old program");
    struct stat st {};
    ASSERT_EQ(::stat((appPath_ + "Tunewright.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(tunewrightVer(), "1.0");  // not before close

    ASSERT_TRUE(server_->writeFile("tunewrightver.txt", "2.1\n"));
    m.close();
    EXPECT_EQ(tunewrightVer(), "2.1");
    EXPECT_FALSE(exists("TmpTunewright.exe"));
    EXPECT_FALSE(exists("Tunewright.exe.download"));
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig", "5IE_config", "6IE_unconfig", "5IE_config",
                                     "6IE_unconfig", "5IE_config"}));
}

TEST_F(UpdateModelTest, UnverifiedDownloadNeverReplacesTheInstalledProgram) {
    const std::string good = programBytes(1500, 'g');
    const std::string otherKey = world_.dir() + "/other.key";
    keygen(otherKey);
    const std::string sigFile = server_->filesDir() + "/Tunewright.exe.sig";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* reason;
        bool installed = true;  // an old program was installed before
    } cases[] = {
        {"tampered file",
         [&] {
             publish("2.0", good);
             server_->writeFile("Tunewright.exe", good + "x");
         },
         kBadSignature},
        {"tampered signature",
         [&] {
             publish("2.0", good);
             auto sig = *cl::platform::readFile(sigFile);
             sig[0] ^= 0x40;
             server_->writeFile("Tunewright.exe.sig", sig);
         },
         kBadSignature},
        {"signed with another key",
         [&] {
             publish("2.0", good, false);
             sign(otherKey, server_->filesDir() + "/Tunewright.exe");
         },
         kBadSignature},
        {"no signature",
         [&] {
             publish("2.0", good, false);
             std::filesystem::remove(sigFile);
         },
         kNoSignature},
        {"no key set",
         [&] {
             publish("2.0", good);
             cl::core::RegStringValue(cl::core::settings::kUpdatePublicKey).Set("");
         },
         kNoPublicKey},
        {"first install, tampered",
         [&] {
             publish("2.0", good);
             server_->writeFile("Tunewright.exe", "evil");
         },
         kBadSignature, false},
    };
    for (const auto& c : cases) {
        cl::core::RegStringValue(cl::core::settings::kUpdatePublicKey).Set(publicKey_);
        std::filesystem::remove(appPath_ + "Tunewright.exe");
        if (c.installed) installProgram("old program");
        setTunewrightVer("1.0");
        c.arrange();
        UpdateModel m(recorder());
        download(m);
        EXPECT_EQ(m.state().status, std::string(c.reason) + kRequestFailed) << c.what;
        EXPECT_EQ(m.state().downloadImages, ButtonImages::Done) << c.what;
        const auto installedNow = appFile("Tunewright.exe");
        EXPECT_EQ(installedNow,
                  c.installed ? std::optional<std::string>("old program") : std::nullopt)
            << c.what;
        EXPECT_FALSE(exists("Tunewright.exe.download")) << c.what;
        m.close();
        EXPECT_EQ(appFile("Tunewright.exe"), installedNow) << c.what;
        EXPECT_FALSE(exists("TmpTunewright.exe")) << c.what;
        EXPECT_EQ(tunewrightVer(), "1.0") << c.what;
    }
}

TEST_F(UpdateModelTest, CancelThenCloseKeepsTheOldProgram) {
    setUseProxy(1);
    installProgram("old program");
    setTunewrightVer("1.0");
    publish("2.0", programBytes(256 * 1024, 'c'));
    std::atomic<UpdateModel*> model{nullptr};
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> most{0};
    // Cancels as soon as the first chunk shows, from the worker's own report.
    UpdateModel m(recorder(), [&] {
        UpdateModel* p = model.load();
        if (!p) return;
        const auto pos = p->state().progressPos;
        if (pos > most) most = pos;
        if (pos > 0 && !cancelled.exchange(true)) p->pressDownload();
    });
    m.open();
    model = &m;
    m.pressDownload();
    ASSERT_TRUE(m.waitForWorker(kWait));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(most.load(), static_cast<std::int64_t>(kChunkBytes));  // ended at the next chunk
    EXPECT_EQ(m.state().status, kDownloading);
    EXPECT_EQ(m.state().downloadImages, ButtonImages::Download);
    EXPECT_FALSE(exists("Tunewright.exe.download"));
    model = nullptr;
    m.close();
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_FALSE(exists("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "1.0");
    // Internet Explorer gets the relay back after the cancelled download too.
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig", "5IE_config", "6IE_unconfig", "5IE_config"}));
}

TEST_F(UpdateModelTest, ServerGoneDuringDownloadIsAFailedDownload) {
    installProgram("old program");
    setTunewrightVer("1.0");
    publish("2.0", programBytes(2000, 's'));
    UpdateModel m(recorder());
    m.open();
    server_->stop();
    m.pressDownload();
    ASSERT_TRUE(m.waitForWorker(kWait));
    const std::string status = m.state().status;
    EXPECT_TRUE(status.size() > std::string(kRequestFailed).size() &&
                status.ends_with(kRequestFailed))
        << status;
    EXPECT_LE(status.size(), 255 + std::string(kRequestFailed).size());
    m.close();
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_FALSE(exists("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "1.0");
}

}  // namespace
