/*
 * Adapts the tested list to the re-test, naming each row by its address and its occurrence among
 * equal addresses, so duplicate addresses are told apart in every edit.
 */
#include "tester/TestedListRetest.h"

namespace cl::tester {

std::optional<RetestList::Row> TestedListRetest::firstNotDone(const Done& done) const {
    std::map<std::string, std::size_t> seen;
    for (const auto& r : list_.rows()) {
        // done maps an address to how many of its occurrences are finished; for rows A, B, A and
        // done {A:1, B:1} the third row (A, occurrence 1) is returned.
        const std::size_t occurrence = seen[r.address]++;
        const auto d = done.find(r.address);
        if (d == done.end() || occurrence >= d->second)
            return Row{r.address, r.country, occurrence};
    }
    return std::nullopt;
}

void TestedListRetest::setResponseTime(const Row& row, const std::string& text) {
    list_.setResponseTimeOf(row.address, text, row.occurrence);
}

void TestedListRetest::remove(const Row& row) {
    list_.removeAddress(row.address, row.occurrence);
}

void TestedListRetest::replace(const Row& row, const std::string& responseTime,
                               const std::string& downloadSpeed) {
    list_.replaceAddress({row.address, row.country, responseTime, downloadSpeed}, row.occurrence);
}

void TestedListRetest::save() {
    list_.save();
}

}  // namespace cl::tester
