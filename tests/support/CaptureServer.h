// A one-thread HTTP peer for tests: it accepts connections on a free loopback port, records
// each request (head and body) and answers with a canned response, or holds the connection
// silent. Acts as an origin or as a proxy (a proxy sees absolute URLs in its requests).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace cl::test {

class CaptureServer {
  public:
    // answer: the raw bytes sent back per request; silent: read the request, answer nothing.
    explicit CaptureServer(std::string answer, bool silent = false);
    // The n-th connection gets answers[n] (the last one once they run out); an empty answer
    // closes the connection without a word.
    explicit CaptureServer(std::vector<std::string> answers);
    ~CaptureServer();
    CaptureServer(const CaptureServer&) = delete;
    CaptureServer& operator=(const CaptureServer&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const;

    static std::string response(int status, const std::string& body);

  private:
    void start();
    void loop();
    platform::UniqueFd listenFd_;
    int port_ = 0;
    std::vector<std::string> answers_;
    bool silent_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace cl::test
