// A small HTTP/1.1 origin server on a free loopback port, for tests and benchmarks of
// proxies: one thread per connection, one request per connection ("Connection: close").
//   GET /bytes/N[?pause=MS]  N bytes of pattern(); with a pause of MS ms after every 64 KiB
//   GET /blob/N              N bytes, the first 64 KiB of pattern() over and over (cheap)
//   GET /page               the text given to setPage() as text/html
//   POST /echo              the request body, returned whole
//   GET /ip                 the address the connection came from (a proxy's exit)
// Anything else is a 404. Every connection thread ends before stop() returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace cl::test {

class OriginServer {
  public:
    OriginServer();
    ~OriginServer();
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;

    bool running() const { return fd_.valid(); }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void setPage(const std::string& html);
    // The head of the last request received (for checking what a proxy passed on).
    std::string lastHead() const;
    // The heads of every request received, in order.
    std::vector<std::string> heads() const;
    // The address the last request came from ("127.0.0.2").
    std::string lastPeer() const;
    void stop();

    // The bytes /bytes/N serves: byte i of pattern(N) depends on i only.
    static std::string pattern(std::size_t size);

  private:
    void acceptLoop();
    void serve(int fd);

    platform::UniqueFd fd_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int connections_ = 0;
    std::string page_;
    std::string lastHead_;
    std::string lastPeer_;
    std::vector<std::string> heads_;
};

}  // namespace cl::test
