// "Test All Proxies" of the tested list: every row in turn gets a fresh connect time and
// download speed; a row that cannot be connected to is removed. One object for the program.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "core/WorkerThread.h"

namespace cl::tester {

// What the re-test needs of the tested list (which locks itself). The list may change while
// a test runs (the user removes rows), so every change names its row by address; a row that
// is gone by then is left alone.
class RetestList {
  public:
    // A row: its address and which of the rows with that address it is (0 for the first; a
    // hand-edited list may name a proxy twice).
    struct Row {
        std::string address, country;
        std::size_t occurrence = 0;
    };
    using Done = std::map<std::string, std::size_t>;  // rows tested so far, per address
    virtual ~RetestList() = default;
    // The first row, in list order, beyond the done rows of its address.
    virtual std::optional<Row> firstNotDone(const Done& done) const = 0;
    virtual void setResponseTime(const Row& row, const std::string& text) = 0;
    virtual void remove(const Row& row) = 0;
    // Replaces the row in place with fresh figures.
    virtual void replace(const Row& row, const std::string& responseTime,
                         const std::string& downloadSpeed) = 0;
    virtual void save() = 0;
};

inline constexpr const char* kTestingInProgress = "Testing in progress...";

class RetestTask : public core::WorkerThread {
  public:
    explicit RetestTask(RetestList& list) : list_(list) {}
    ~RetestTask() override;

  protected:
    int Run(int param) override;

  private:
    RetestList& list_;
};

}  // namespace cl::tester
