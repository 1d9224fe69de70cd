/*
 * Fetches proxy lists from the maker's server and writes them to the list files. ListDownload does
 * one bounded GET. DownloadServerList accepts a body only when it holds a proxy record, and logs
 * failures. ListRefresh and manualUpdate write the results. RegenerationWorker sends a background
 * request whose answer is discarded. A stop token cuts the network waits, and after a stop nothing
 * is written.
 */
#include "proxylist/ListDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/Inet.h"
#include "proxylist/ListFiles.h"

namespace cl::proxylist {
namespace {

namespace inet = platform::inet;

// Each line opens the log again in append mode and ends with CRLF; when the log cannot be opened
// or written, the line is lost.
void appendLog(const std::string& line) {
    const std::string path = listFilePath(kDownloadLogFile);
    const platform::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) return;
    const std::string text = line + "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(fd.get(), text.data(), text.size());
}

void logFailedDownload() {
    if (core::RegDwordValue(core::settings::kErrLogging).Get() != 1) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    appendLog(downloadErrorLine(local));
}

}  // namespace

std::string listDownload(std::string_view url, const core::StopToken* stop, std::string* why) {
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    const auto parts = inet::crackUrl(url);
    if (!parts) {
        reason = "cannot be reached: not a valid address";
        return {};
    }
    inet::Session session(kListUserAgent, inet::Access::Preconfigured);
    if (stop) session.setStopFd(stop->wakeFd());
    session.setTotalTimeout(kListTotalTimeout);
    inet::Connection connection(session, parts->host, parts->port);
    inet::Request request(connection, "GET", parts->path);
    if (!request.send()) {
        reason = "cannot be reached: " + inet::reasonOf(request.error());
        return {};
    }
    // Any status outside 200 to 299, redirects included, ends the download with the status in the
    // reason.
    if (request.statusCode() < 200 || request.statusCode() > 299) {
        reason = "answered " + std::to_string(request.statusCode()) + " instead of a proxy list";
        return {};
    }
    std::string body;
    for (;;) {
        const auto block = request.read(kListReadBlock);
        if (!block) {
            reason = "cannot be reached: " + inet::reasonOf(request.error());
            return {};
        }
        if (block->empty()) break;
        body += *block;
        // The size is checked after each block, so the whole download is dropped as soon as the
        // total passes kMaxListBytes, even partway through a block.
        if (body.size() > kMaxListBytes) {
            reason = "sent more than a proxy list holds";
            return {};
        }
    }
    return toCrLf(body);
}

std::string unreachableReason(const std::string& server, const std::string& what) {
    return "the maker's server at " + server + " " + what;
}

bool holdsProxyRecord(std::string_view text) {
    for (const auto& record : parseRecordList(text)) {
        const auto colon = record.find(':');
        if (colon == 0 || colon == std::string::npos || colon + 1 >= record.size()) continue;
        const auto host = std::string_view(record).substr(0, colon);
        const bool hostShaped = std::all_of(host.begin(), host.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
        });
        if (hostShaped && std::isdigit(static_cast<unsigned char>(record[colon + 1]))) return true;
    }
    return false;
}

std::string downloadServerList(const core::StopToken* stop, std::string* why) {
    const std::string server = core::makerServer();
    std::string what = "sent no proxy list";
    std::string body = listDownload(core::makerUrl(core::maker::kServerListPath), stop, &what);
    // A stopped download returns nothing, and neither logs nor sets a reason.
    if (stop && stop->stopped()) return {};
    // A reachable server whose answer holds no record counts as failed, with the reason "sent no
    // proxy list" unless listDownload set another.
    if (!holdsProxyRecord(body)) body.clear();
    if (body.empty()) {
        logFailedDownload();
        if (why) *why = unreachableReason(server, what);
    }
    return body;
}

std::string downloadErrorLine(const std::tm& t) {
    // The fields are unpadded, with tm_mon + 1 and tm_year + 1900 giving the calendar month and
    // year, and are tab-separated from the two fixed texts.
    return platform::format("%d/%d/%d %d:%d:%d\t%s\t%s", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                            t.tm_hour, t.tm_min, t.tm_sec, "Cannot connect to server",
                            "CL is unable to contact the proxy list");
}

RefreshResult listRefresh(const core::StopToken* stop) {
    RefreshResult r;
    core::OwnTrafficScope ownTraffic;
    const std::string first = downloadServerList(stop, &r.why);
    const std::string second = downloadServerList(stop, &r.why);
    // Written only once both ended, so a stop leaves the lists as they were.
    if (stop && stop->stopped()) return r;
    if (!first.empty()) r.first = writeDownloadedList(kFullProxyDriverListFile, first);
    if (!second.empty()) r.second = writeDownloadedList(kCLWebsiteFile, second);
    // The combined file gets whatever downloads succeeded, even when one of the other writes
    // failed.
    const std::string both = first + second;
    if (!both.empty()) writeDownloadedList(kAllProxiesFile, both);
    // A reason stays only when neither list file was written, and it is the last failing
    // download's.
    if (r.first || r.second) r.why.clear();
    return r;
}

RegenerationWorker::~RegenerationWorker() {
    Stop();
}

void RegenerationWorker::start() {
    // Stopping first means a second start ends the previous request before the new one begins.
    Stop();
    url_ = core::makerUrl(core::maker::kRegenerationPath);
    Start();
}

void RegenerationWorker::stop() {
    Stop();
}

void RegenerationWorker::join() {
    Join();
}

int RegenerationWorker::Run(int) {
    listDownload(url_, &stopToken());  // the stop cuts the request that runs
    return 1;
}

bool manualUpdate(RegenerationWorker& worker, const std::function<void(int)>& progress,
                  const core::StopToken* stop, std::string* why) {
    const auto step = [&](int percent) {
        if (progress) progress(percent);
    };
    // Only 20 reflects real progress; 40 to 100 are reported right after the worker is started,
    // without waiting for it.
    step(20);
    bool written;
    {
        core::OwnTrafficScope ownTraffic;
        const std::string text = downloadServerList(stop, why);
        // A stop returns before writing, before the worker starts and before the remaining
        // progress steps.
        if (stop && stop->stopped()) return false;
        written = !text.empty() && writeDownloadedList(kProxyListFile, text);
        if (!text.empty() && !written && why)
            *why = kProxyListFile + std::string(" cannot be written");
    }
    worker.start();
    for (int p : {40, 60, 80, 100})
        step(p);
    return written;
}

}  // namespace cl::proxylist
