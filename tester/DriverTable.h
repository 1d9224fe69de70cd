// What a Proxy Driver worker sees of the test table: the hand-out of rows and the writes
// into one row. Writes of a worker that was stopped are dropped, so a paused or stopped
// worker changes nothing more, whatever it was doing.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/StopToken.h"

namespace cl::tester {

// The nine cells of a row, in column order.
enum Column : int {
    kPercent = 0,
    kProxyPort,
    kDetails,
    kStatus,
    kProgress,
    kAvailable,
    kResponseTime,
    kDownloadSpeed,
    kSupportsPost,
    kColumnCount
};
using DriverRow = std::array<std::string, kColumnCount>;

// The not-available mark of the table and of Proxydriver.txt.
inline constexpr const char* kNA = "N / A";

struct HandedRow {
    std::string proxy;  // the "Proxy:Port" text
    int index = -1;     // -1: no more work
};

class DriverTable {
  public:
    virtual ~DriverTable() = default;
    // The next row to test, or index -1 (the caller then ends).
    virtual HandedRow NextProxy(const core::StopToken& worker) = 0;
    // Sets the given cells of row index, unless worker was stopped.
    virtual void setCells(const core::StopToken& worker, int index,
                          std::initializer_list<std::pair<Column, std::string>> cells) = 0;
};

}  // namespace cl::tester
