#include "services/clservice/UpstreamChoice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "proxylist/ListDownload.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxyRecord.h"

namespace cl::clservice {

std::vector<std::string> gatherCandidates(std::size_t max) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    const auto add = [&](std::string_view text) {
        const std::string address = proxylist::normalAddress(text);
        if (out.size() < max && proxylist::portOf(text) > 0 && seen.insert(address).second)
            out.push_back(address);
    };
    for (const auto& row : proxylist::readMyProxies())
        add(row.address);
    std::vector<std::string> records;
    for (const char* file : {proxylist::kFullProxyDriverListFile, proxylist::kCLWebsiteFile}) {
        auto r = proxylist::usableRecords(proxylist::readRecordList(proxylist::listFilePath(file)));
        records.insert(records.end(), r.begin(), r.end());
    }
    std::stable_partition(records.begin(), records.end(), [](const std::string& r) {
        return proxylist::isAnonymous(r) || proxylist::isHighAnonymous(r);
    });
    for (const auto& r : records)
        add(r);
    return out;
}

bool refreshServerListsIfOld(const core::StopToken& stop) {
    std::error_code ec;
    const auto path = proxylist::listFilePath(proxylist::kFullProxyDriverListFile);
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!ec && std::filesystem::file_time_type::clock::now() - written < kListMaxAge) return false;
    // Straight from the maker's server: the connection settings point at this service.
    const std::string body =
        makerGet(proxylist::kServerListPath, {}, 0, stop, proxylist::kListUserAgent).value_or("");
    if (body.empty()) return false;
    const std::string text = proxylist::toCrLf(body);
    const bool first = proxylist::writeDownloadedList(proxylist::kFullProxyDriverListFile, text);
    proxylist::writeDownloadedList(proxylist::kCLWebsiteFile, text);
    proxylist::writeDownloadedList(proxylist::kAllProxiesFile, text + text);
    return first;
}

std::vector<ProbeResult> probeAll(const std::vector<std::string>& candidates,
                                  const std::string& realAddress, const core::StopToken& stop,
                                  const ChoiceOptions& options) {
    std::vector<ProbeResult> results(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        results[i].proxy = candidates[i];
        results[i].failure = "abandoned";
    }
    if (candidates.empty()) return results;

    core::StopToken abandon;  // ends the tests still running once the choice is made
    const auto linked = stop.onStop([&abandon] { abandon.requestStop(); });
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0, passed = 0;
    std::atomic<std::size_t> next{0};

    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= candidates.size() || abandon.stopped()) return;
            ProbeResult r = probeProxy(candidates[i], realAddress, abandon);
            std::lock_guard lock(mutex);
            if (!abandon.stopped() || r.passed) results[i] = std::move(r);
            ++done;
            if (results[i].passed) ++passed;
            changed.notify_all();
        }
    };
    const int n = std::clamp<int>(options.workers, 1, static_cast<int>(candidates.size()));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(worker);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock,
                     [&] { return done == candidates.size() || passed > 0 || stop.stopped(); });
        if (passed > 0)
            changed.wait_for(lock, options.grace,
                             [&] { return done == candidates.size() || stop.stopped(); });
    }
    abandon.requestStop();
    for (auto& t : threads)
        t.join();
    return results;
}

std::vector<ProbeResult> rank(std::vector<ProbeResult> results, const std::string& avoidExit) {
    std::erase_if(results, [](const ProbeResult& r) { return !r.passed; });
    std::stable_sort(
        results.begin(), results.end(), [&](const ProbeResult& a, const ProbeResult& b) {
            const bool aNew = a.exitAddress != avoidExit, bNew = b.exitAddress != avoidExit;
            if (aNew != bNew) return aNew;
            if (a.bytesPerSec != b.bytesPerSec) return a.bytesPerSec > b.bytesPerSec;
            return a.connectMs < b.connectMs;
        });
    return results;
}

}  // namespace cl::clservice
