#include "tester/TestedListRetest.h"

namespace cl::tester {

std::optional<RetestList::Row> TestedListRetest::row(std::size_t index) const {
    const auto r = list_.row(index);
    if (!r) return std::nullopt;
    return Row{r->address, r->country};
}

void TestedListRetest::setResponseTime(std::size_t index, const std::string& text) {
    list_.setResponseTime(index, text);
}

void TestedListRetest::remove(std::size_t index) {
    list_.remove(index);
}

void TestedListRetest::replace(std::size_t index, const std::string& address,
                               const std::string& country, const std::string& responseTime,
                               const std::string& downloadSpeed) {
    list_.replace(index, {address, country, responseTime, downloadSpeed});
}

void TestedListRetest::save() {
    list_.save();
}

}  // namespace cl::tester
