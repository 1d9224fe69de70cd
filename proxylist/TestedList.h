// The Already Tested Proxies list: rows of four display texts, identified by their address
// (compared byte for byte), stored across runs in MyProxies.txt. The list locks itself, so
// a re-test worker may change rows from its own thread while the page reads them; its change
// notice tells the page when to read them again.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proxylist/ListFiles.h"

namespace cl::proxylist {

struct TestedColumn {
    const char* header;
    int width;
};
inline constexpr TestedColumn kTestedColumns[4] = {
    {"Proxy IP and Port", 150}, {"Country", 250}, {"Response Time", 125}, {"Download Speed", 125}};

class TestedList {
  public:
    // Called after every change of the rows, on the thread that made it (a worker's, too),
    // without the list's lock held; it must not change the list. Empty: nobody is told.
    void setChangeNotice(std::function<void()> notice);

    std::vector<TestedRow> rows() const;
    std::size_t size() const;
    std::optional<TestedRow> row(std::size_t index) const;

    // Replaces the row with the same address in place, or appends a new one.
    void record(TestedRow row);
    void append(TestedRow row);
    // Replaces the row at index; false when there is none.
    bool replace(std::size_t index, TestedRow row);
    bool setResponseTime(std::size_t index, std::string text);
    // The same on a row found by address: the occurrence-th row (from 0) with that address;
    // false when there is none.
    bool replaceAddress(TestedRow row, std::size_t occurrence = 0);
    bool setResponseTimeOf(std::string_view address, std::string text, std::size_t occurrence = 0);
    bool remove(std::size_t index);
    // Removes the (occurrence-th) row with this address; false when there is none.
    bool removeAddress(std::string_view address, std::size_t occurrence = 0);
    void removeAll();
    std::optional<std::size_t> find(std::string_view address) const;
    // First row whose address begins with text, ignoring case.
    std::optional<std::size_t> findPrefixNoCase(std::string_view text) const;

    // Replaces the rows with those of MyProxies.txt.
    void load();
    // The results of earlier rows of this run (MyProxies.txt keeps none): a row with the same
    // address and country takes their response time and download speed.
    void takeResults(const std::vector<TestedRow>& earlier);
    // Writes MyProxies.txt from the rows in order.
    bool save() const;

  private:
    // Runs f (which says whether it changed a row) under the lock, then the notice.
    template <class Change>
    bool change(Change&& f);
    std::vector<TestedRow>::iterator findLocked(std::string_view address, std::size_t occurrence);

    mutable std::mutex mutex_;
    std::vector<TestedRow> rows_;
    std::mutex noticeMutex_;
    std::function<void()> notice_;
};

}  // namespace cl::proxylist
