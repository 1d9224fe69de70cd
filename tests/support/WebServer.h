// The real cloakline-webserver on a loopback port it picks itself, for tests: it serves a list
// file, a files folder and a countries file that the test gives, and the test's prefix is pointed
// at it (setting ServerHost), so every client of the maker's server in the test reaches it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace cl::test {

class WebServer {
  public:
    struct Options {
        std::string list;                                 // the --list file's text
        std::map<std::string, std::string> files;         // name -> bytes in the --files folder
        std::string countries = "127.0.0.0/8 Germany\n";  // the --countries file's text
        std::vector<std::string> extraArgs;               // e.g. {"--speed-bytes", "1024"}
        bool setServerHost = true;                        // write ServerHost of the prefix
    };

    // workDir: a folder of the test (created when missing) for the files and the log.
    explicit WebServer(const std::string& workDir);
    WebServer(const std::string& workDir, Options options);

    bool running() const { return ok_; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    // Replace the served inputs while it runs (the list is re-read by proxygenerator.asp).
    bool writeList(const std::string& text) const;
    bool writeFile(const std::string& name, const std::string& bytes) const;

    const std::string& listFile() const { return listFile_; }
    const std::string& filesDir() const { return filesDir_; }
    const std::string& logFile() const { return logFile_; }  // one line per request
    void stop() { proc_.stop(); }

  private:
    int port_ = 0;
    bool ok_ = false;
    std::string listFile_, filesDir_, countriesFile_, logFile_;
    Process proc_;
};

}  // namespace cl::test
