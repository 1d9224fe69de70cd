#include "relay/LastDomainWriter.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/registry/Registry.h"

namespace cl::relay {
namespace {

constexpr std::size_t kMaxLength = 255;
// After a failed write (the store stayed locked past its wait), try again this much later.
constexpr std::chrono::milliseconds kRetryPause{500};

class Writer {
  public:
    void post(std::string host) {
        // Nothing to do when this host is what the store holds and nobody wrote since.
        const std::uint64_t seq = platform::Registry::changeCounter();
        std::lock_guard lock(mutex_);
        if (!pending_ && !writing_ && host == last_ && seq == lastSeq_) return;
        latest_ = std::move(host);
        pending_ = true;
        if (!started_) {
            started_ = true;
            // Lives as long as the process; parked on its condition between writes.
            std::thread([this] { loop(); }).detach();
        }
        wake_.notify_one();
    }

    bool waitIdle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, timeout, [&] { return !pending_ && !writing_; });
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending_; });
            std::string host = latest_;
            pending_ = false;
            writing_ = true;
            lock.unlock();
            // Written only when it differs from the stored text (compared with case).
            core::RegStringValue value(core::settings::kLastDomain);
            value.Set(host);
            const bool stored = core::RegStringValue(core::settings::kLastDomain).Get() == host;
            if (!stored) std::this_thread::sleep_for(kRetryPause);
            lock.lock();
            writing_ = false;
            if (stored) {
                last_ = host;
                lastSeq_ = platform::Registry::changeCounter();
            } else if (!pending_) {
                latest_ = std::move(host);
                pending_ = true;
            }
            if (!pending_) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::string latest_;
    std::string last_;           // what this writer found stored last
    std::uint64_t lastSeq_ = 0;  // the store's change counter right after
    bool pending_ = false;
    bool writing_ = false;
    bool started_ = false;
};

// Never destroyed: connection threads may still post while the process exits.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

}  // namespace

void LastDomainWriter::post(std::string_view host) {
    std::string clean;
    clean.reserve(std::min(host.size(), kMaxLength));
    for (char c : host) {
        if (clean.size() == kMaxLength) break;
        if (c >= 0x20 && c < 0x7f) clean.push_back(c);
    }
    writer().post(std::move(clean));
}

bool LastDomainWriter::waitIdle(std::chrono::milliseconds timeout) {
    return writer().waitIdle(timeout);
}

}  // namespace cl::relay
