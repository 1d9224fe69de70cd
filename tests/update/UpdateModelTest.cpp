// The update against the real cloakline-webserver: the version check, the download worker and
// what every way out of the dialog leaves at AppPath.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "core/MakerServer.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/Net.h"
#include "tests/update/UpdateFixture.h"
#include "update/UpdateModel.h"
#include "update/UpdateTexts.h"

using namespace cl::update;
using namespace cl::core::maker;
using cl::test::StartedWords;
using Words = std::vector<std::string>;

namespace {

// Upper bound for every wait on the download worker; a worker still running after it fails the
// test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(30);

// Bytes that vary with position and seed, so programs made with different seeds differ. Because %
// binds tighter than +, byte i is seed + (i * 7 % 251): with seed 'a' (97) and i = 40, 280 % 251 =
// 29 gives 126.
std::string programBytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

class UpdateModelTest : public cl::test::UpdateTest {
  protected:
    // The callback captures its own copy of the shared pointer, so the list it adds to lives as
    // long as the callback, including calls made from the worker's thread.
    UpdateModel::StartTunewright recorder() {
        return [w = words_](const char* word) { w->add(word); };
    }
    // The status text the model shows for a newer server version v.
    std::string newVersionStatus(const std::string& v) {
        return cl::platform::format(kNewVersion, v.c_str());
    }
    // Opens, downloads and waits for the worker's end.
    void download(UpdateModel& m) {
        // An ASSERT inside this helper only returns from the helper; the calling test carries on
        // with whatever state the model is in.
        m.open();
        // The button is hidden when the check found no newer version or no connection, and the
        // status printed then says which.
        ASSERT_TRUE(m.state().downloadVisible) << m.state().status;
        m.pressDownload();
        ASSERT_TRUE(m.waitForWorker(kWait));
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(appPath_ + name); }
    // Every name in AppPath but the list files: what an update leaves behind.
    std::set<std::string> appFiles() const {
        // The .txt files are skipped, so only the program, backup and download names are compared.
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(appPath_))
            if (e.path().extension() != ".txt") out.insert(e.path().filename());
        return out;
    }
    using Files = std::set<std::string>;

    // Shared by the recorder callbacks of every model a test makes; take() empties it between
    // checks.
    std::shared_ptr<StartedWords> words_ = std::make_shared<StartedWords>();
};

TEST_F(UpdateModelTest, VersionCheck) {
    // Every line feed in the reply is removed, but a carriage return stays part of the version; a
    // reply starting with '<', an empty reply or a missing file counts as no connection, while a
    // '<' further in is kept as part of the version.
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
    // All cases share one server; each writes or removes the version file before a fresh model
    // opens.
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
        // The download button shows exactly when the server has a version different from the
        // installed one.
        EXPECT_EQ(s.downloadVisible, c.status != kUpToDate && c.status != kNoConnection) << c.what;
        EXPECT_TRUE(s.closeVisible) << c.what;
        EXPECT_FALSE(s.progressVisible) << c.what;
        EXPECT_EQ(m.serverVersion(), c.serverVersion) << c.what;
        m.close();
        EXPECT_EQ(tunewrightVer(), c.installed) << c.what;  // a check alone changes nothing
    }
    // With the server stopped, a refused connection gives the same no-connection status as a
    // missing file.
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
    // With UseProxy 0 only the unconfig word is started around the request; with 1 the config word
    // follows it.
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig"}));
    setUseProxy(1);
    {
        UpdateModel m(recorder());
        m.open();
    }
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig", "5IE_config"}));
}

TEST_F(UpdateModelTest, CompletedDownloadCommitsTheVersionItWasSignedWith) {
    setUseProxy(1);
    // 3000 bytes show as 2 KB received and expected: 3000 / 1024 = 2.93, kept as whole kilobytes.
    const std::string program = programBytes(3000, 'a');
    installProgram("old program");
    setTunewrightVer("1.0");
    publish("2.0\n", program);
    UpdateModel m(recorder());
    download(m);
    const auto s = m.state();
    EXPECT_EQ(s.status, kDownloadComplete);
    // At completion the bar's maximum is 100 and its position stops at 99, while the percent
    // figure reads 100.
    EXPECT_EQ(s.progressMax, 100);
    EXPECT_EQ(s.progressPos, 99);
    EXPECT_FALSE(s.downloadEnabled);
    EXPECT_EQ(s.downloadImages, ButtonImages::Done);
    EXPECT_EQ(s.figures.percent, "100");
    EXPECT_EQ(s.figures.receivedKb, "2");
    EXPECT_EQ(s.figures.expectedKb, "2");
    // The file name is cut to seven characters plus three dots.
    EXPECT_EQ(s.figures.displayName, "Tunewri...");
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    // Until close, the old program waits under the backup name.
    EXPECT_EQ(appFile("TmpTunewright.exe"), "old program");
    struct stat st {};
    ASSERT_EQ(::stat((appPath_ + "Tunewright.exe").c_str(), &st), 0);
    // The installed download is made executable for its owner.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(tunewrightVer(), "1.0");  // not before close

    // What the server says at close is not what was checked: the signed version is recorded.
    ASSERT_TRUE(server_->writeFile("tunewrightver.txt", "2.1\n"));
    m.close();
    EXPECT_EQ(tunewrightVer(), "2.0");
    // After close the backup is gone and only the new program remains beside the list files.
    EXPECT_EQ(appFiles(), (Files{"Tunewright.exe"}));
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    // With UseProxy 1, every start of the unconfig word is followed by the config word; three such
    // pairs are recorded over this model's life.
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig", "5IE_config", "6IE_unconfig", "5IE_config",
                                     "6IE_unconfig", "5IE_config"}));
}

TEST_F(UpdateModelTest, UnverifiedDownloadNeverReplacesTheInstalledProgram) {
    const std::string good = programBytes(1500, 'g');
    const std::string otherKey = world_.dir() + "/other.key";
    keygen(otherKey);
    // The signature lives beside the program on the server, under the .sig name.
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
             // One flipped bit in the signature's first byte is enough for it to be rejected.
             sig[0] ^= 0x40;
             server_->writeFile("Tunewright.exe.sig", sig);
         },
         kBadSignature},
        {"signed with another key",
         [&] {
             publish("2.0", good, false);
             // Signed with a key whose public half is not the one stored in the settings.
             sign(otherKey, server_->filesDir() + "/Tunewright.exe");
         },
         kBadSignature},
        {"no signature",
         [&] {
             publish("2.0", good, false);
             // Also removes any signature an earlier case left, since publishing without one does
             // not delete it.
             std::filesystem::remove(sigFile);
         },
         kNoSignature},
        {"no key set",
         [&] {
             publish("2.0", good);
             // With an empty stored key, the refusal names the missing key rather than a bad
             // signature.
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
        // Each case restores the key that the previous case may have cleared and removes the
        // program, so the first-install case starts with none.
        cl::core::RegStringValue(cl::core::settings::kUpdatePublicKey).Set(publicKey_);
        std::filesystem::remove(appPath_ + "Tunewright.exe");
        if (c.installed) installProgram("old program");
        setTunewrightVer("1.0");
        c.arrange();
        UpdateModel m(recorder());
        download(m);
        // Every refusal shows its reason followed by the generic failure text.
        EXPECT_EQ(m.state().status, std::string(c.reason) + kRequestFailed) << c.what;
        EXPECT_EQ(m.state().downloadImages, ButtonImages::Done) << c.what;
        const auto installedNow = appFile("Tunewright.exe");
        EXPECT_EQ(installedNow,
                  c.installed ? std::optional<std::string>("old program") : std::nullopt)
            << c.what;
        // Before close, a refused download leaves the old program and its backup side by side;
        // with no old program there is neither.
        EXPECT_EQ(appFiles(),
                  (c.installed ? Files{"Tunewright.exe", "TmpTunewright.exe"} : Files{}))
            << c.what;
        m.close();
        // Close removes the backup without touching the program that is there.
        EXPECT_EQ(appFile("Tunewright.exe"), installedNow) << c.what;
        EXPECT_FALSE(exists("TmpTunewright.exe")) << c.what;
        EXPECT_EQ(tunewrightVer(), "1.0") << c.what;
    }
}

TEST_F(UpdateModelTest, CancelThenCloseKeepsTheOldProgram) {
    setUseProxy(1);
    installProgram("old program");
    setTunewrightVer("1.0");
    // 256 KiB spans several chunks, so cancelling after the first leaves the download unfinished.
    publish("2.0", programBytes(256 * 1024, 'c'));
    // The report callback reads the model through this pointer, which is null until open has
    // returned and again before close, so reports outside that span are ignored.
    std::atomic<UpdateModel*> model{nullptr};
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> most{0};
    // Cancels as soon as the first chunk shows, from the worker's own report.
    UpdateModel m(recorder(), [&] {
        UpdateModel* p = model.load();
        if (!p) return;
        const auto pos = p->state().progressPos;
        if (pos > most) most = pos;
        // exchange lets only the first report that sees progress press the button; pressing during
        // a download cancels it.
        if (pos > 0 && !cancelled.exchange(true)) p->pressDownload();
    });
    m.open();
    model = &m;
    m.pressDownload();
    ASSERT_TRUE(m.waitForWorker(kWait));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(most.load(), static_cast<std::int64_t>(kChunkBytes));  // ended at the next chunk
    // A cancelled download leaves the status at downloading and gives the button back its Download
    // images.
    EXPECT_EQ(m.state().status, kDownloading);
    EXPECT_EQ(m.state().downloadImages, ButtonImages::Download);
    EXPECT_EQ(appFiles(), (Files{"Tunewright.exe", "TmpTunewright.exe"}));
    // Cleared before close so that a late report cannot reach the model while it closes.
    model = nullptr;
    m.close();
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_FALSE(exists("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "1.0");
    // Internet Explorer gets the relay back after the cancelled download too.
    EXPECT_EQ(words_->take(), (Words{"6IE_unconfig", "5IE_config", "6IE_unconfig", "5IE_config"}));
}

// A server on a raw socket whose every answer the test writes: path -> whole HTTP reply.
class ScriptedServer {
  public:
    using Answer = std::function<std::string(const std::string& path)>;
    // The listener is made before the thread starts, since serve accepts on it at once.
    explicit ScriptedServer(Answer answer) : answer_(std::move(answer)) {
        listener_.reset(cl::test::listenLoopback(8, port_));
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the listener down makes the blocked accept fail, which ends serve's loop so that
    // join can return.
    ~ScriptedServer() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // promised sets the Content-Length apart from the body, so ok(8000 bytes, 20000) announces
    // 20000 and sends 8000 before the connection closes.
    static std::string ok(const std::string& body, std::size_t promised = std::string::npos) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " +
               std::to_string(promised == std::string::npos ? body.size() : promised) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

  private:
    // One request per connection: it reads until the blank line that ends the headers, answers,
    // and the connection closes when c leaves scope.
    void serve() {
        for (;;) {
            cl::platform::UniqueFd c(::accept(listener_.get(), nullptr, nullptr));
            if (!c) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
                // On close or error, the request is answered with whatever was read.
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const std::size_t from = head.find(' ') + 1;
            // The path is the text between the first two spaces of the request line, "/a" in "GET
            // /a HTTP/1.1".
            const std::string path = head.substr(from, head.find(' ', from) - from);
            const std::string reply = answer_(path);
            ::send(c.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    Answer answer_;
    int port_ = 0;
    cl::platform::UniqueFd listener_;
    std::thread thread_;
};

TEST_F(UpdateModelTest, ServerGoneDuringDownloadIsAFailedDownload) {
    installProgram("old program");
    setTunewrightVer("1.0");
    // The version, then only 8000 of the 20000 bytes promised, then the connection closes.
    ScriptedServer cut([](const std::string& path) -> std::string {
        if (path == kVersionPath) return ScriptedServer::ok("2.0\n");
        if (path == kProgramPath) return ScriptedServer::ok(std::string(8000, 'p'), 20000);
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    // Points the model's requests at the scripted server instead of the fixture's web server.
    cl::core::RegStringValue(cl::core::settings::kServerHost).Set(cut.host());
    std::atomic<UpdateModel*> model{nullptr};
    std::atomic<std::int64_t> most{0};
    UpdateModel m(recorder(), [&] {
        if (UpdateModel* p = model.load()) most = std::max(most.load(), p->state().progressPos);
    });
    m.open();
    ASSERT_TRUE(m.state().downloadVisible) << m.state().status;
    model = &m;
    m.pressDownload();
    ASSERT_TRUE(m.waitForWorker(kWait));
    model = nullptr;
    EXPECT_EQ(most.load(), 8000);  // the transfer was under way when the server went
    const std::string status = m.state().status;
    // The status ends with the generic failure text, after a non-empty reason.
    EXPECT_TRUE(status.size() > std::string(kRequestFailed).size() &&
                status.ends_with(kRequestFailed))
        << status;
    // The reason part is at most 255 characters long.
    EXPECT_LE(status.size(), 255 + std::string(kRequestFailed).size());
    EXPECT_EQ(appFiles(), (Files{"Tunewright.exe", "TmpTunewright.exe"}));
    m.close();
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_FALSE(exists("TmpTunewright.exe"));
    EXPECT_EQ(tunewrightVer(), "1.0");
}

// Another writer in AppPath puts its own file under the download's name after the download
// was written (here while the worker asks for the version): what is checked is what the
// worker wrote, read from its own descriptor, and the other file is never kept as installed.
TEST_F(UpdateModelTest, AFileSwappedInUnderTheDownloadIsNeverInstalled) {
    installProgram("old program");
    setTunewrightVer("1.0");
    const std::string program = programBytes(3000, 's');
    publish("2.0\n", program);
    // The genuine signature, for the scripted server to serve with the program.
    const std::string sig = *cl::platform::readFile(server_->filesDir() + "/Tunewright.exe.sig");
    std::atomic<int> swapped{0};
    ScriptedServer scripted([&](const std::string& path) -> std::string {
        if (path == kVersionPath) {
            // Every download file present when the version is requested is replaced through
            // rename, which swaps only the directory entry.
            for (const auto& e : std::filesystem::directory_iterator(appPath_)) {
                const std::string name = e.path().filename();
                if (!name.starts_with("Tunewright.exe.download")) continue;
                const std::string planted = appPath_ + "planted";
                cl::platform::writeFileAtomic(planted, "#!/bin/sh\necho unsigned\n");
                std::filesystem::rename(planted, e.path());
                ++swapped;
            }
            return ScriptedServer::ok("2.0\n");
        }
        if (path == kProgramPath) return ScriptedServer::ok(program);
        if (path == kSignaturePath) return ScriptedServer::ok(sig);
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    cl::core::RegStringValue(cl::core::settings::kServerHost).Set(scripted.host());
    UpdateModel m(recorder());
    download(m);
    // Exactly one download file existed by the time the version was requested.
    EXPECT_EQ(swapped.load(), 1);
    // The swap is reported as a write failure rather than a signature failure.
    EXPECT_EQ(m.state().status, std::string(kCannotWrite) + kRequestFailed);
    EXPECT_NE(appFile("Tunewright.exe"), "#!/bin/sh\necho unsigned\n");
    m.close();
    EXPECT_EQ(appFile("Tunewright.exe"), "old program");
    EXPECT_EQ(tunewrightVer(), "1.0");
    // After close the swapped-in file is gone, along with any backup.
    EXPECT_EQ(appFiles(), (Files{"Tunewright.exe"}));
}

// Links planted at the names an update writes (the download's old fixed name, the backup)
// lead nowhere: the files behind them stay, and a download left by a killed updater goes.
TEST_F(UpdateModelTest, LinksAtTheNamesWrittenAreNeverFollowed) {
    installProgram("old program");
    setTunewrightVer("1.0");
    const std::string program = programBytes(3000, 'l');
    publish("2.0", program);
    const std::string victim = world_.dir() + "/victim";
    ASSERT_TRUE(cl::platform::writeFileAtomic(victim, "precious"));
    // Symlinks to a file outside AppPath, at the fixed download name and at the backup name.
    for (const char* name : {"Tunewright.exe.download", "TmpTunewright.exe"})
        std::filesystem::create_symlink(victim, appPath_ + name);
    // A download under a suffixed name, as a killed updater would leave; it must be gone after
    // close.
    ASSERT_TRUE(cl::platform::writeFileAtomic(appPath_ + "Tunewright.exe.download-Ab12Cd", "x"));
    UpdateModel m(recorder());
    download(m);
    EXPECT_EQ(m.state().status, kDownloadComplete);
    EXPECT_EQ(cl::platform::readFile(victim), "precious");
    EXPECT_EQ(appFile("TmpTunewright.exe"), "old program");
    // The backup is a regular file written in place of the link, not through it.
    EXPECT_FALSE(std::filesystem::is_symlink(appPath_ + "TmpTunewright.exe"));
    m.close();
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    // The link at the old fixed name stays, and the suffixed leftover is removed.
    EXPECT_EQ(appFiles(), (Files{"Tunewright.exe", "Tunewright.exe.download"}));
    EXPECT_EQ(cl::platform::readFile(victim), "precious");
}

// A signature binds the version: an old signed build served under a newer version is
// refused, and a validly signed older version is not a roll-back the update allows.
TEST_F(UpdateModelTest, OldBuildsAreRefused) {
    const std::string oldBuild = programBytes(2000, 'o');
    const std::string oldVersionFile = world_.dir() + "/old-version.txt";
    // A version file holding 1.5, used to sign the old build for that version instead of the
    // served one.
    ASSERT_TRUE(cl::platform::writeFileAtomic(oldVersionFile, "1.5\n"));
    // Versions compare part by part as numbers: installed 2.10 is newer than served 2.9.9, and
    // served 2.10 is newer than installed 2.9. An installed version that is not a dotted number
    // lets any signed version through.
    struct Case {
        const char* what;
        std::string installedVer, servedVer;
        bool signedForServed;  // else signed for "1.5"
        std::string status;
    } cases[] = {
        {"old build under a new version", "2.0", "3.0", false,
         std::string(kBadSignature) + kRequestFailed},
        {"signed older version", "3.0", "2.9", true, std::string(kOlderVersion) + kRequestFailed},
        {"signed older, several parts", "2.10", "2.9.9", true,
         std::string(kOlderVersion) + kRequestFailed},
        {"newer by a part", "2.9", "2.10", true, kDownloadComplete},
        {"installed not a dotted number", "3.0-beta", "2.9", true, kDownloadComplete},
    };
    for (const auto& c : cases) {
        installProgram("installed program");
        setTunewrightVer(c.installedVer);
        ASSERT_TRUE(server_->writeFile("tunewrightver.txt", c.servedVer + "\n"));
        ASSERT_TRUE(server_->writeFile("Tunewright.exe", oldBuild));
        // The empty string makes sign use the server's version file, so the signature covers the
        // served version.
        sign(keyFile_, server_->filesDir() + "/Tunewright.exe",
             c.signedForServed ? std::string() : oldVersionFile);
        UpdateModel m(recorder());
        download(m);
        EXPECT_EQ(m.state().status, c.status) << c.what;
        m.close();
        // Only a completed download is committed at close; every refusal keeps the installed
        // program and version.
        const bool kept = c.status == kDownloadComplete;
        EXPECT_EQ(appFile("Tunewright.exe"), kept ? oldBuild : "installed program") << c.what;
        EXPECT_EQ(tunewrightVer(), kept ? c.servedVer : c.installedVer) << c.what;
        EXPECT_EQ(appFiles(), (Files{"Tunewright.exe"})) << c.what;
    }
}

// Two updaters of one prefix (the window and the command line): the second is refused while
// the first has not committed, and may go once it has.
TEST_F(UpdateModelTest, OneUpdateAtATime) {
    installProgram("old program");
    setTunewrightVer("1.0");
    const std::string program = programBytes(3000, 't');
    publish("2.0", program);
    // The first model completes but is not closed, so it still holds the prefix.
    UpdateModel first(recorder());
    download(first);
    ASSERT_EQ(first.state().status, kDownloadComplete);
    {
        UpdateModel second(recorder());
        second.open();
        ASSERT_TRUE(second.state().downloadVisible);
        second.pressDownload();
        // The refused worker still ends within the wait.
        EXPECT_TRUE(second.waitForWorker(kWait));
        // The reason alone, without the generic failure after it.
        EXPECT_EQ(second.state().status, kUpdateBusy);
        second.close();
    }
    EXPECT_EQ(appFile("TmpTunewright.exe"), "old program");  // the first's backup stays
    first.close();
    // Closing the first commits its download.
    EXPECT_EQ(appFile("Tunewright.exe"), program);
    EXPECT_EQ(tunewrightVer(), "2.0");

    // Once the first has committed, a new update of the same prefix goes through.
    publish("2.1", programBytes(3000, 'u'));
    UpdateModel third(recorder());
    download(third);
    EXPECT_EQ(third.state().status, kDownloadComplete);
}

}  // namespace
