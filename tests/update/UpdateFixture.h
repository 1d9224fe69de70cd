// A prefix with an installed Cloakline, the real cloakline-webserver publishing a Tunewright,
// and a signing key made by the server's own keygen (its public half in UpdatePublicKey).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempPrefix.h"
#include "tests/support/WebServer.h"

namespace cl::test {

class UpdateTest : public PrefixTest {
  protected:
    void SetUp() override;

    // A new key in file; returns its public half (hex).
    std::string keygen(const std::string& file);
    // Writes FILE.sig beside file with key, over the version the version file holds (the
    // server's tunewrightver.txt unless given).
    void sign(const std::string& keyFile, const std::string& file,
              const std::string& versionFile = {});
    // The server's version file and program, the program signed with our key when asked.
    void publish(const std::string& version, const std::string& program, bool withSignature = true);
    void installProgram(const std::string& bytes);  // AppPath + "Tunewright.exe"
    std::optional<std::string> appFile(const std::string& name) const;
    std::string tunewrightVer() const;
    void setTunewrightVer(const std::string& v);
    void setUseProxy(unsigned v);

    std::string appPath_;
    std::string keyFile_;
    std::string publicKey_;
    std::unique_ptr<WebServer> server_;
};

// The command words a model started, in order (the worker's thread starts some).
class StartedWords {
  public:
    void add(const char* w) {
        std::lock_guard lock(m_);
        words_.emplace_back(w);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(m_);
        return std::exchange(words_, {});
    }

  private:
    std::mutex m_;
    std::vector<std::string> words_;
};

}  // namespace cl::test
