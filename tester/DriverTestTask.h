// One Proxy Driver worker: pulls rows from the table until none is left and runs the full
// test on each (connect, speed, details, POST), writing the row's cells as it goes.
#pragma once

#include <chrono>
#include <string>

#include "core/WorkerThread.h"
#include "tester/DriverTable.h"

namespace cl::tester {

class DriverTestTask : public core::WorkerThread {
  public:
    // startDelay: waited (stoppably) before the first row, so workers come up staggered.
    DriverTestTask(DriverTable& table, std::chrono::milliseconds startDelay = {});
    ~DriverTestTask() override;

    // Tests one row; public for tests of a single row.
    void testRow(const HandedRow& row);

  protected:
    int Run(int param) override;

  private:
    // details: what the Details cell says of a failed row (the reason, when one is known).
    void failRow(int index, const std::string& details = {});
    void set(int index, std::initializer_list<std::pair<Column, std::string>> cells);

    DriverTable& table_;
    std::chrono::milliseconds startDelay_;
    // The per-test texts, replaced by each test.
    std::string proxy_, responseTime_, downloadSpeed_, details_, supportsPost_;
};

}  // namespace cl::tester
