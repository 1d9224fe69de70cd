// A hostile HTTP peer for tests, as proxy or server on a free loopback port: it reads each
// request head and then answers "200" and trickles one byte per interval for ever, or streams
// a body without end as fast as the client takes it, or (as a proxy that works until told
// otherwise) forwards the connection byte for byte to another port. The mode may change while
// it runs; it applies to the connections that come next. Every connection ends with the peer.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/UniqueFd.h"

namespace cl::test {

class ScriptedPeer {
  public:
    enum class Mode { Trickle, Endless, Forward };

    explicit ScriptedPeer(Mode mode, std::chrono::milliseconds interval = std::chrono::seconds(2),
                          int forwardPort = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    void setMode(Mode mode) { mode_ = mode; }
    // Connections accepted so far.
    int connections() const { return connections_; }

  private:
    void acceptLoop();
    void serve(platform::UniqueFd conn, Mode mode);
    void forward(int client);

    platform::UniqueFd listenFd_;
    int port_ = 0;
    std::atomic<Mode> mode_;
    std::chrono::milliseconds interval_;
    int forwardPort_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::list<std::thread> threads_;
    std::thread acceptThread_;
};

}  // namespace cl::test
