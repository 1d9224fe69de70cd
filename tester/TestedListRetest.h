// The tested list of the Home page as the re-test sees it.
#pragma once

#include "proxylist/TestedList.h"
#include "tester/RetestTask.h"

namespace cl::tester {

class TestedListRetest : public RetestList {
  public:
    explicit TestedListRetest(proxylist::TestedList& list) : list_(list) {}
    std::optional<Row> firstNotDone(const Done& done) const override;
    void setResponseTime(const Row& row, const std::string& text) override;
    void remove(const Row& row) override;
    void replace(const Row& row, const std::string& responseTime,
                 const std::string& downloadSpeed) override;
    void save() override;

  private:
    proxylist::TestedList& list_;
};

}  // namespace cl::tester
