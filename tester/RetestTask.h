// "Test All Proxies" of the tested list: every row in turn gets a fresh connect time and
// download speed; a row that cannot be connected to is removed. One object for the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/WorkerThread.h"

namespace cl::tester {

// What the re-test needs of the tested list (which locks itself).
class RetestList {
  public:
    struct Row {
        std::string address, country;
    };
    virtual ~RetestList() = default;
    virtual std::optional<Row> row(std::size_t index) const = 0;
    virtual void setResponseTime(std::size_t index, const std::string& text) = 0;
    virtual void remove(std::size_t index) = 0;
    virtual void replace(std::size_t index, const std::string& address, const std::string& country,
                         const std::string& responseTime, const std::string& downloadSpeed) = 0;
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
