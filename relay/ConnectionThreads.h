// The relay's connection threads: one per browser connection, as the design has it. A thread
// without a connection waits in accept on the listening socket itself, so a new connection is
// served by the thread the kernel woke for it, with no handoff between threads; the thread that
// takes the last waiting place starts another before it serves. After its connection a thread
// waits for the next one, unless kMaxParked of its run wait already; none is made ahead of
// need beyond the one that waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/base/UniqueFd.h"
#include "relay/RelayConnection.h"

namespace cl::relay {

// One Start's listening socket and the threads that accept on it.
class ListenerRun {
  public:
    // Takes the listening socket; `upstream` is what every connection of the run forwards to.
    ListenerRun(platform::UniqueFd listening, std::shared_ptr<const UpstreamProxy> upstream);
    ~ListenerRun();
    ListenerRun(const ListenerRun&) = delete;
    ListenerRun& operator=(const ListenerRun&) = delete;

    // Starts the first waiting thread. False when it cannot start (errno tells why).
    static bool start(const std::shared_ptr<ListenerRun>& run);
    // No thread of the run accepts after it returns, and the listening socket is closed.
    // Upstream lookups and connects in progress end; exchanges under way go on.
    void stop();

  private:
    friend struct RunAccess;
    int fd_;  // closed by stop(), once no thread of the run can be in accept on it
    std::shared_ptr<const UpstreamProxy> upstream_;
    platform::UniqueFd stopped_;  // readable once stopped
    std::atomic<bool> stop_{false};
    std::atomic<int> waiting_{0};   // threads of this run in the accept loop
    std::atomic<int> inAccept_{0};  // threads about to call accept on fd_, or in it
    std::mutex mutex_;
    std::condition_variable left_;  // inAccept_ fell to 0 after the stop
    std::mutex spareMutex_;
    // Held in reserve: when the process is out of descriptors, it makes room to take the
    // waiting connection off the queue and close it. Under spareMutex_.
    platform::UniqueFd spare_;
};

class ConnectionThreads {
  public:
    static constexpr int kMaxParked = 64;

    // Connections being served in this process.
    static int active();
    // Threads waiting for a connection.
    static int parked();
};

}  // namespace cl::relay
