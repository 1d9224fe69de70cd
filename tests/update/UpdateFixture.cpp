/*
 * Builds each update test's world and the helpers the tests share. SetUp ensures an installation,
 * reads its AppPath, makes a key pair with the webserver program's keygen, stores the public half
 * as UpdatePublicKey and only then starts the server over the world's directory. publish writes
 * the version file and the program into the server's files and signs the program through the same
 * program's sign command over the version the version file holds, so the version file is written
 * first. The remaining helpers read or write files under AppPath and the settings the update
 * reads.
 */
#include "tests/update/UpdateFixture.h"

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "tests/support/Process.h"

namespace cl::test {

namespace settings = core::settings;

void UpdateTest::SetUp() {
    ASSERT_TRUE(core::ensureInstalled());
    appPath_ = core::RegStringValue(settings::kAppPath).Get();
    // Helpers append file names straight to AppPath, so an empty value would point them at
    // relative paths in the working directory.
    ASSERT_FALSE(appPath_.empty());
    keyFile_ = world_.dir() + "/update.key";
    publicKey_ = keygen(keyFile_);
    // 64 hex characters, that is a 32-byte public key.
    ASSERT_EQ(publicKey_.size(), 64u);
    core::RegStringValue(settings::kUpdatePublicKey).Set(publicKey_);
    server_ = std::make_unique<WebServer>(world_.dir());
    ASSERT_TRUE(server_->running());
}

std::string UpdateTest::keygen(const std::string& file) {
    const auto r = run({programPath("cloakline-webserver"), "keygen", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Trimmed so that surrounding whitespace, such as a trailing line break, is not stored in the
    // setting.
    return platform::trim(r.out);
}

void UpdateTest::sign(const std::string& keyFile, const std::string& file,
                      const std::string& versionFile) {
    const std::string version =
        versionFile.empty() ? server_->filesDir() + "/tunewrightver.txt" : versionFile;
    const auto r = run({programPath("cloakline-webserver"), "sign", keyFile, file, version});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void UpdateTest::publish(const std::string& version, const std::string& program,
                         bool withSignature) {
    ASSERT_TRUE(server_->writeFile("tunewrightver.txt", version));
    ASSERT_TRUE(server_->writeFile("Tunewright.exe", program));
    // Without a signature, any .sig already in the server's files is left as it is.
    if (withSignature) sign(keyFile_, server_->filesDir() + "/Tunewright.exe");
}

void UpdateTest::installProgram(const std::string& bytes) {
    ASSERT_TRUE(platform::writeFileAtomic(appPath_ + "Tunewright.exe", bytes));
}

std::optional<std::string> UpdateTest::appFile(const std::string& name) const {
    return platform::readFile(appPath_ + name);
}

std::string UpdateTest::tunewrightVer() const {
    return core::RegStringValue(settings::kTunewrightVer).Get();
}

void UpdateTest::setTunewrightVer(const std::string& v) {
    core::RegStringValue(settings::kTunewrightVer).Set(v);
}

void UpdateTest::setUseProxy(unsigned v) {
    core::RegDwordValue(settings::kUseProxy).Set(v);
}

}  // namespace cl::test
