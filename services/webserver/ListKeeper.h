// Keeps the served list current: a round (sources fetched, candidates tested, list written) at
// start, every refresh minutes and when asked, on a thread of its own. Without a public URL
// nothing can be tested and a round lists the sources as they stand, on the caller's thread.
// Several processes sharing a state folder take turns: a round runs under a lock file there,
// and one that finds it held leaves the round to its holder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "services/webserver/Countries.h"
#include "services/webserver/Gatherer.h"
#include "services/webserver/Judge.h"
#include "services/webserver/ServerConfig.h"
#include "services/webserver/Store.h"

namespace cl::webserver {

inline constexpr const char* kListFileName = "sortedproxylist.txt";

class ListKeeper {
  public:
    // publish: takes each new list (the site serves it).
    ListKeeper(const ServerConfig& config, GatherOptions gather, Store& store,
               const Countries& countries, const Judge& judge,
               std::function<void(std::string)> publish);
    ~ListKeeper();
    ListKeeper(const ListKeeper&) = delete;
    ListKeeper& operator=(const ListKeeper&) = delete;

    // The public URL once the server listens (a port 0 in it stands for the port it took).
    void setPublicUrl(std::string url) { gather_.publicUrl = std::move(url); }
    bool testing() const { return !gather_.publicUrl.empty(); }
    // "" without a state folder.
    std::string listFile() const;
    // One round on the caller's thread; false when a source could not be read (without a
    // public URL the list then stays as it was).
    bool runRound();
    // The list of the verdicts kept, published (at start, before the first round ends).
    void publishKept();
    // The schedule's thread: a round now, then every refresh minutes and on request().
    void start();
    // A round soon (the schedule's thread); with no thread, one now. False when a source could
    // not be read (a round run now only).
    bool request();
    void stop();

  private:
    void loop();
    void publish(const std::string& list);

    ServerConfig config_;
    GatherOptions gather_;
    Store& store_;
    const Countries& countries_;
    const Judge& judge_;
    std::function<void(std::string)> publish_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    std::thread thread_;
};

}  // namespace cl::webserver
