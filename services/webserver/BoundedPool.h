// The server's workers: a fixed number of threads, each serving one connection at a time, and a
// queue of accepted connections as long again. When both are full the accepting thread waits
// for room, so further clients wait in the kernel's backlog instead of costing a thread or
// memory each: the limit on connections.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cl::webserver {

class BoundedPool final : public httplib::TaskQueue {
  public:
    explicit BoundedPool(std::size_t threads) : cap_(threads) {
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~BoundedPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < cap_ || down_; });
        jobs_.push_back(std::move(fn));
        ready_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            if (down_ && threads_.empty()) return;
            down_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty() || down_; });
                if (jobs_.empty()) return;  // down, and every accepted connection served
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                room_.notify_one();
            }
            fn();
        }
    }

    const std::size_t cap_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool down_ = false;
};

}  // namespace cl::webserver
