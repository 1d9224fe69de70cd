/*
 * Keeps the tested rows behind a mutex: readers get copies, and every edit goes through change,
 * which runs the edit under mutex_ and, when the edit reports a change, calls the change notice
 * under a separate noticeMutex_. Rows are matched by exact address, and since append allows
 * duplicates, the address-based edits take an occurrence count. load and save move the whole list
 * to and from MyProxies.txt through readMyProxies and writeMyProxies.
 */
#include "proxylist/TestedList.h"

#include "platform/base/Text.h"

namespace cl::proxylist {

// A copy, so callers can iterate without holding the lock.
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

void TestedList::setChangeNotice(std::function<void()> notice) {
    std::lock_guard lock(noticeMutex_);
    notice_ = std::move(notice);
}

// A notice that edits the list would lock noticeMutex_ again on the same thread, which a
// std::mutex does not allow.
template <class Change>
bool TestedList::change(Change&& f) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = f();
    }
    // Outside the rows' lock, so the notice may read them; under its own, so a notice being
    // replaced is not running any more once setChangeNotice returns.
    if (changed) {
        std::lock_guard lock(noticeMutex_);
        if (notice_) notice_();
    }
    return changed;
}

// Only the first row with the address is replaced, and the notice fires even when nothing in it
// differs.
void TestedList::record(TestedRow row) {
    change([&] {
        for (auto& r : rows_) {
            if (r.address == row.address) {
                r = std::move(row);
                return true;
            }
        }
        rows_.push_back(std::move(row));
        return true;
    });
}

void TestedList::append(TestedRow row) {
    change([&] {
        rows_.push_back(std::move(row));
        return true;
    });
}

bool TestedList::replace(std::size_t index, TestedRow row) {
    return change([&] {
        if (index >= rows_.size()) return false;
        rows_[index] = std::move(row);
        return true;
    });
}

bool TestedList::setResponseTime(std::size_t index, std::string text) {
    return change([&] {
        if (index >= rows_.size()) return false;
        rows_[index].responseTime = std::move(text);
        return true;
    });
}

bool TestedList::replaceAddress(TestedRow row, std::size_t occurrence) {
    return change([&] {
        const auto it = findLocked(row.address, occurrence);
        if (it == rows_.end()) return false;
        *it = std::move(row);
        return true;
    });
}

bool TestedList::setResponseTimeOf(std::string_view address, std::string text,
                                   std::size_t occurrence) {
    return change([&] {
        const auto it = findLocked(address, occurrence);
        if (it == rows_.end()) return false;
        it->responseTime = std::move(text);
        return true;
    });
}

// Later rows shift down by one, so any index held past this one becomes stale.
bool TestedList::remove(std::size_t index) {
    return change([&] {
        if (index >= rows_.size()) return false;
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    });
}

bool TestedList::removeAddress(std::string_view address, std::size_t occurrence) {
    return change([&] {
        const auto it = findLocked(address, occurrence);
        if (it == rows_.end()) return false;
        rows_.erase(it);
        return true;
    });
}

// The caller must hold mutex_. occurrence counts down on each match: with rows A, B, A and
// occurrence 1, the third row is returned.
std::vector<TestedRow>::iterator TestedList::findLocked(std::string_view address,
                                                        std::size_t occurrence) {
    for (auto it = rows_.begin(); it != rows_.end(); ++it)
        if (it->address == address && occurrence-- == 0) return it;
    return rows_.end();
}

void TestedList::removeAll() {
    change([&] {
        rows_.clear();
        return true;
    });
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

// The file is read before the lock is taken, so no reader waits on the file.
void TestedList::load() {
    auto rows = readMyProxies();
    change([&] {
        rows_ = std::move(rows);
        return true;
    });
}

// Only the first earlier row matching both address and country is used. Its values are always
// copied, but the notice fires only when one of them differed.
void TestedList::takeResults(const std::vector<TestedRow>& earlier) {
    change([&] {
        bool changed = false;
        for (auto& r : rows_) {
            for (const auto& e : earlier) {
                if (e.address != r.address || e.country != r.country) continue;
                changed = changed || e.responseTime != r.responseTime ||
                          e.downloadSpeed != r.downloadSpeed;
                r.responseTime = e.responseTime;
                r.downloadSpeed = e.downloadSpeed;
                break;
            }
        }
        return changed;
    });
}

// Writes a snapshot, so an edit made during the write is not in the file.
bool TestedList::save() const {
    return writeMyProxies(rows());
}

}  // namespace cl::proxylist
