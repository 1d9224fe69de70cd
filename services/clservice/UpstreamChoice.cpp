/*
 * Keeps a file of recent probe verdicts, builds and orders the candidate list, refreshes the
 * server lists when stale, runs one round of probes on worker threads, and ranks or compares the
 * results. Verdicts read at start steer the order gatherCandidates returns; each result taken from
 * ProbeRound::next can be noted with noteVerdict and the map written back with saveVerdicts. A
 * round's workers share one mutex over the next index, the running flags and the queue of ended
 * results, which next() drains. rank and clearlyBetter both put CONNECT-capable proxies first,
 * then an exit address other than avoidExit, then speed.
 */
#include "services/clservice/UpstreamChoice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/MakerServer.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxyRecord.h"

namespace cl::clservice {

std::string verdictPath() {
    return platform::Prefix::runDir() + "/" + kVerdictFile;
}

Verdicts loadVerdicts(std::time_t now) {
    Verdicts out;
    auto text = platform::readFileHead(verdictPath(), kVerdictFileMaxBytes);
    if (!text) return out;
    // A line cut at the limit is not read as a shorter one.
    if (text->size() == kVerdictFileMaxBytes) text->erase(text->rfind('\n') + 1);
    const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(kVerdictMaxAge).count();
    for (const auto& line : platform::split(*text, '\n')) {
        const auto f = platform::split(platform::trim(line), ' ');
        // A line needs exactly four fields (time, proxy, pass or fail, speed); anything else is
        // skipped without failing the load.
        if (f.size() != 4 || (f[2] != "pass" && f[2] != "fail")) continue;
        char* end = nullptr;
        const long long when = std::strtoll(f[0].c_str(), &end, 10);
        // Trailing characters after the number, a time ahead of now, or an age over maxAge skip
        // the line: with now = 10000 and when = 6000 the age is 4000 s, over 3600, so it is
        // skipped.
        if (*end || when > now || now - when > maxAge) continue;
        if (proxylist::portOf(f[1]) <= 0) continue;
        Verdict v;
        v.when = static_cast<std::time_t>(when);
        v.passed = f[2] == "pass";
        v.bytesPerSec = std::strtod(f[3].c_str(), &end);
        // Written as !(x >= 0) so a NaN speed is rejected along with negative ones.
        if (*end || !(v.bytesPerSec >= 0)) continue;
        // A later line for the same proxy replaces an earlier one.
        out[f[1]] = v;
    }
    return out;
}

bool saveVerdicts(const Verdicts& verdicts) {
    std::string text;
    // Writes every entry of the map, however old; age is filtered only by loadVerdicts on the next
    // read. Speeds are rounded to whole bytes per second.
    for (const auto& [proxy, v] : verdicts)
        text += platform::format("%lld %s %s %.0f\n", static_cast<long long>(v.when), proxy.c_str(),
                                 v.passed ? "pass" : "fail", v.bytesPerSec);
    std::error_code ec;
    // A failure to create the directory is ignored here; the atomic write's result is what the
    // caller sees.
    std::filesystem::create_directories(platform::Prefix::runDir(), ec);
    return platform::writeFileAtomic(verdictPath(), text);
}

void noteVerdict(Verdicts& verdicts, const ProbeResult& result, std::time_t now) {
    if (result.kind == Failure::Stopped) return;  // a stop says nothing of the proxy
    // Replaces any earlier verdict for the proxy, so only the latest test counts.
    verdicts[result.proxy] = Verdict{now, result.passed, result.bytesPerSec};
}

std::vector<std::string> gatherCandidates(std::size_t max, const Verdicts& verdicts) {
    std::vector<std::string> all;
    std::set<std::string> seen;
    const auto add = [&](std::string_view text) {
        const std::string address = proxylist::normalAddress(text);
        // The port check runs on the raw text and deduplication on the normalised form, so two
        // spellings of one address count once, the first keeping its place.
        if (proxylist::portOf(text) > 0 && seen.insert(address).second) all.push_back(address);
    };
    for (const auto& row : proxylist::readMyProxies())
        add(row.address);
    std::vector<std::string> records;
    for (const char* file : {proxylist::kFullProxyDriverListFile, proxylist::kCLWebsiteFile}) {
        auto r = proxylist::usableRecords(proxylist::readRecordList(proxylist::listFilePath(file)));
        records.insert(records.end(), r.begin(), r.end());
    }
    // Stable, so within the anonymous and the other records the file order is kept.
    std::stable_partition(records.begin(), records.end(), [](const std::string& r) {
        return proxylist::isAnonymous(r) || proxylist::isHighAnonymous(r);
    });
    for (const auto& r : records)
        add(r);

    // 0: passed lately, 1: not tested lately, 2: failed lately.
    const auto group = [&](const std::string& p) {
        const auto v = verdicts.find(p);
        return v == verdicts.end() ? 1 : v->second.passed ? 0 : 2;
    };
    // Stable, so gathering order survives within groups 1 and 2 and among equal speeds. Example: A
    // passed at 100000 B/s, B untested, C failed, D passed at 50000 B/s gives A, D, B, C.
    std::stable_sort(all.begin(), all.end(), [&](const std::string& a, const std::string& b) {
        const int ga = group(a), gb = group(b);
        if (ga != gb) return ga < gb;
        if (ga == 0) return verdicts.at(a).bytesPerSec > verdicts.at(b).bytesPerSec;
        return false;
    });
    // Cut after sorting, so the proxies that failed lately are the first to lose their places.
    if (all.size() > max) all.resize(max);
    return all;
}

bool refreshServerListsIfOld(const core::StopToken& stop, std::string* why) {
    std::error_code ec;
    const auto path = proxylist::listFilePath(proxylist::kFullProxyDriverListFile);
    const auto written = std::filesystem::last_write_time(path, ec);
    // A missing file sets ec, so the fetch goes ahead; a readable time younger than kListMaxAge
    // returns false without fetching.
    if (!ec && std::filesystem::file_time_type::clock::now() - written < kListMaxAge) return false;
    // Straight from the maker's server: the connection settings point at this service.
    const std::string body =
        makerGet(
            core::maker::kServerListPath, {}, proxylist::kMaxListBytes, stop,
            proxylist::kListUserAgent,
            std::chrono::duration_cast<std::chrono::milliseconds>(proxylist::kListTotalTimeout),
            why)
            .value_or("");
    // A failed fetch (nullopt) and an empty answer both end here; why is left as makerGet set it.
    if (body.empty()) return false;
    if (!proxylist::holdsProxyRecord(body)) {
        if (why) *why = "answered no proxy list";
        return false;
    }
    const std::string text = proxylist::toCrLf(body);
    const bool first = proxylist::writeDownloadedList(proxylist::kFullProxyDriverListFile, text);
    proxylist::writeDownloadedList(proxylist::kCLWebsiteFile, text);
    // The same list is written to three files, the last holding it twice; only the first write's
    // result is returned.
    proxylist::writeDownloadedList(proxylist::kAllProxiesFile, text + text);
    return first;
}

// linked_ forwards the caller's stop to abandon_, which the destructor can also trigger on its
// own. Every member, running_ included, is set up before the constructor body starts any worker.
ProbeRound::ProbeRound(std::vector<std::string> candidates, std::string realAddress,
                       const core::StopToken& stop, int workers)
    : candidates_(std::move(candidates)),
      realAddress_(std::move(realAddress)),
      linked_(stop.onStop([this] { abandon_.requestStop(); })),
      running_(candidates_.size(), false) {
    if (candidates_.empty()) return;
    // No more threads than candidates and at least one: workers 40 with 5 candidates gives 5
    // threads, workers 0 gives 1. With no candidates no thread starts and finished() is true at
    // once.
    const int n = std::clamp<int>(workers, 1, static_cast<int>(candidates_.size()));
    for (int i = 0; i < n; ++i)
        threads_.emplace_back([this] { work(); });
}

ProbeRound::~ProbeRound() {
    // Makes the running probes end early and idle workers return at their next check, so the joins
    // do not wait out whole tests.
    abandon_.requestStop();
    for (auto& t : threads_)
        t.join();
}

void ProbeRound::work() {
    for (;;) {
        std::size_t i;
        {
            std::lock_guard lock(mutex_);
            // Workers take indexes in order under the lock, so each candidate is tested at most
            // once.
            if (next_ >= candidates_.size() || abandon_.stopped()) return;
            i = next_++;
            running_[i] = true;
        }
        // Runs without the lock so tests go on in parallel; a result is still queued when the
        // probe ended because of a stop.
        ProbeResult r = probeProxy(candidates_[i], realAddress_, abandon_);
        std::lock_guard lock(mutex_);
        running_[i] = false;
        ended_.push_back(std::move(r));
        changed_.notify_all();
    }
}

std::optional<ProbeResult> ProbeRound::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; false means the wait ran out with nothing
    // queued. Results come out in the order their tests ended.
    if (!changed_.wait_for(lock, wait, [&] { return !ended_.empty(); })) return std::nullopt;
    ProbeResult r = std::move(ended_.front());
    ended_.pop_front();
    ++handedOut_;
    return r;
}

bool ProbeRound::finished() const {
    std::lock_guard lock(mutex_);
    // Counts results handed out, not tests ended, so it stays false while a result sits queued.
    return handedOut_ == candidates_.size();
}

std::string ProbeRound::trying() const {
    std::lock_guard lock(mutex_);
    // Returns the lowest-index candidate under test when several are.
    for (std::size_t i = 0; i < candidates_.size(); ++i)
        if (running_[i]) return candidates_[i];
    return {};
}

std::vector<ProbeResult> rank(std::vector<ProbeResult> results, const std::string& avoidExit) {
    // Failed results are dropped before sorting.
    std::erase_if(results, [](const ProbeResult& r) { return !r.passed; });
    std::stable_sort(
        results.begin(), results.end(), [&](const ProbeResult& a, const ProbeResult& b) {
            // HTTPS-capable first: most of the web needs CONNECT.
            if (a.httpsRefused != b.httpsRefused) return b.httpsRefused;
            const bool aNew = a.exitAddress != avoidExit, bNew = b.exitAddress != avoidExit;
            if (aNew != bNew) return aNew;
            if (a.bytesPerSec != b.bytesPerSec) return a.bytesPerSec > b.bytesPerSec;
            return a.connectMs < b.connectMs;
        });
    return results;
}

bool clearlyBetter(const ProbeResult& candidate, const ProbeResult& inUse,
                   const std::string& avoidExit) {
    // When only one side refuses CONNECT, the candidate is better exactly when it is inUse that
    // refuses.
    if (candidate.httpsRefused != inUse.httpsRefused) return inUse.httpsRefused;
    const bool candidateNew = candidate.exitAddress != avoidExit;
    const bool inUseNew = inUse.exitAddress != avoidExit;
    if (candidateNew != inUseNew) return candidateNew;
    // Example: inUse at 40000 B/s (under 65536) and candidate at 80000 B/s gives true; inUse at
    // 70000 B/s gives false at any candidate speed.
    return inUse.bytesPerSec < kFastEnough &&
           candidate.bytesPerSec >= kClearlyFaster * inUse.bytesPerSec;
}

}  // namespace cl::clservice
