// A Proxy Driver worker of the test's own, in place of DriverTestTask: it takes rows from the
// table as the real one does and writes results read from the proxy text at once, so the
// model and the page are tested without real proxy tests. The real DriverTestTask runs in
// the live tests.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "core/WorkerThread.h"
#include "tester/DriverTable.h"
#include "tester/ProxyDriverModel.h"

namespace cl::test {

// What the workers do with a row.
enum class WorkerMode {
    Idle,     // take no rows; wait to be stopped
    Instant,  // test each row at once: results from the proxy text
    Hold,     // mark the row Running and block until stopped, then try one more write
};

inline constexpr const char* kLateWrite = "late write";

// The state all workers of a test share.
struct WorkerScript {
    std::atomic<WorkerMode> mode{WorkerMode::Instant};
    std::atomic<int> live{0};
    std::mutex mutex;
    std::map<int, int> handed;  // row index -> times handed out
    int total = 0;
    // Rows still tested at once in Instant mode before the next one is held (-1: no limit),
    // so a test can have a run stand still with rows in flight.
    int budget = -1;

    void hand(int i) {
        std::lock_guard lock(mutex);
        ++handed[i];
        ++total;
    }
    void setBudget(int rows) {
        std::lock_guard lock(mutex);
        budget = rows;
    }
    bool takeBudget() {
        std::lock_guard lock(mutex);
        if (budget < 0) return true;
        if (budget == 0) return false;
        --budget;
        return true;
    }
};

// "host:1" proxies pass with POST support, "host:2" pass without, anything else fails.
class ScriptedWorker : public core::WorkerThread {
  public:
    ScriptedWorker(tester::DriverTable& t, WorkerScript& s, std::chrono::milliseconds delay)
        : t_(t), s_(s), delay_(delay) {}
    ~ScriptedWorker() override { Stop(); }

    // A factory for ProxyDriverModel::Hooks::makeWorker; the start delay is divided by
    // speedUp (the stagger stays, shorter).
    static tester::ProxyDriverModel::WorkerFactory factory(WorkerScript& s, int speedUp = 10) {
        return [&s, speedUp](tester::DriverTable& t, int, std::chrono::milliseconds delay) {
            return std::unique_ptr<core::WorkerThread>(new ScriptedWorker(t, s, delay / speedUp));
        };
    }

  protected:
    void OnStart() override { ++s_.live; }
    void OnEnd() override { --s_.live; }
    int Run(int) override {
        using namespace tester;
        const core::StopToken& stop = stopToken();
        if (!stop.sleepFor(delay_)) return 1;
        if (s_.mode == WorkerMode::Idle) {
            stop.sleepFor(std::chrono::minutes(1));
            return 1;
        }
        for (;;) {
            const HandedRow row = t_.NextProxy(stop);
            if (row.index < 0) return 1;
            s_.hand(row.index);
            t_.setCells(stop, row.index, {{kStatus, kStatusRunning}});
            if (s_.mode == WorkerMode::Hold || !s_.takeBudget()) {
                stop.sleepFor(std::chrono::minutes(1));
                t_.setCells(stop, row.index, {{kDetails, kLateWrite}});
                return 1;
            }
            const char last = row.proxy.empty() ? ' ' : row.proxy.back();
            if (last == '1' || last == '2') {
                t_.setCells(stop, row.index,
                            {{kPercent, "100"},
                             {kStatus, kStatusTested},
                             {kAvailable, kTextAvailable},
                             {kResponseTime, last == '1' ? "5.00 millisecs" : "30.00 millisecs"},
                             {kDownloadSpeed, last == '1' ? "9.50 KB/s" : "120.00 KB/s"},
                             {kSupportsPost, last == '1' ? "Yes" : "No"}});
            } else {
                t_.setCells(stop, row.index,
                            {{kPercent, "0"},
                             {kDetails, kNA},
                             {kStatus, kStatusFailed},
                             {kAvailable, kTextNotAvailable}});
            }
        }
    }

  private:
    tester::DriverTable& t_;
    WorkerScript& s_;
    std::chrono::milliseconds delay_;
};

}  // namespace cl::test
