#include "proxylist/TestedList.h"

#include "platform/base/Text.h"

namespace cl::proxylist {

std::vector<TestedRow> TestedList::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::size_t TestedList::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

std::optional<TestedRow> TestedList::row(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return std::nullopt;
    return rows_[index];
}

void TestedList::record(TestedRow row) {
    std::lock_guard lock(mutex_);
    for (auto& r : rows_) {
        if (r.address == row.address) {
            r = std::move(row);
            return;
        }
    }
    rows_.push_back(std::move(row));
}

void TestedList::append(TestedRow row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(std::move(row));
}

bool TestedList::replace(std::size_t index, TestedRow row) {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return false;
    rows_[index] = std::move(row);
    return true;
}

bool TestedList::setResponseTime(std::size_t index, std::string text) {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return false;
    rows_[index].responseTime = std::move(text);
    return true;
}

bool TestedList::replaceAddress(TestedRow row, std::size_t occurrence) {
    std::lock_guard lock(mutex_);
    const auto it = findLocked(row.address, occurrence);
    if (it == rows_.end()) return false;
    *it = std::move(row);
    return true;
}

bool TestedList::setResponseTimeOf(std::string_view address, std::string text,
                                   std::size_t occurrence) {
    std::lock_guard lock(mutex_);
    const auto it = findLocked(address, occurrence);
    if (it == rows_.end()) return false;
    it->responseTime = std::move(text);
    return true;
}

bool TestedList::remove(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return false;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool TestedList::removeAddress(std::string_view address, std::size_t occurrence) {
    std::lock_guard lock(mutex_);
    const auto it = findLocked(address, occurrence);
    if (it == rows_.end()) return false;
    rows_.erase(it);
    return true;
}

std::vector<TestedRow>::iterator TestedList::findLocked(std::string_view address,
                                                        std::size_t occurrence) {
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
        if (it->address == address && occurrence-- == 0) return it;
    return rows_.end();
}

void TestedList::removeAll() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

std::optional<std::size_t> TestedList::find(std::string_view address) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].address == address) return i;
    return std::nullopt;
}

std::optional<std::size_t> TestedList::findPrefixNoCase(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (platform::istartsWith(rows_[i].address, text)) return i;
    return std::nullopt;
}

void TestedList::load() {
    auto rows = readMyProxies();
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
}

bool TestedList::save() const {
    return writeMyProxies(rows());
}

}  // namespace cl::proxylist
