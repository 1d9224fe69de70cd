// The tested list of the Home page as the re-test sees it.
#pragma once

#include "proxylist/TestedList.h"
#include "tester/RetestTask.h"

namespace cl::tester {

class TestedListRetest : public RetestList {
  public:
    explicit TestedListRetest(proxylist::TestedList& list) : list_(list) {}
    std::optional<Row> row(std::size_t index) const override;
    void setResponseTime(std::size_t index, const std::string& text) override;
    void remove(std::size_t index) override;
    void replace(std::size_t index, const std::string& address, const std::string& country,
                 const std::string& responseTime, const std::string& downloadSpeed) override;
    void save() override;

  private:
    proxylist::TestedList& list_;
};

}  // namespace cl::tester
