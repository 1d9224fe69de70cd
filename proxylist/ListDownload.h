// The proxy list from the maker's web server: the one download routine, the refresh that
// fills FullProxyDriverList.txt, CLWebsite.txt and AllProxies.txt whenever the manual Home
// page is created, and the Options page's manual update (proxylist.txt, then a request that
// has the server regenerate its list, on a worker thread of its own).
//
// Cloakline's own downloads must not pass the relay: Tunewright takes Internet Explorer off
// it ("6IE_unconfig") before and puts it back ("5IE_config") after, when protection is on.
// A failed download writes nothing, so the previous files stay in use; with ErrLogging 1 it
// adds one line to the log file of the application folder.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/WorkerThread.h"

namespace cl::proxylist {

inline constexpr const char* kListUserAgent = "Cloakline";
inline constexpr std::size_t kListReadBlock = 25000;
// A list longer than this, or one that takes longer to arrive, is a failed download: a peer
// that streams without end must hold neither the memory nor the caller.
inline constexpr std::size_t kMaxListBytes = 8u << 20;
inline constexpr std::chrono::seconds kListTotalTimeout{120};
// The download error log, in the application folder; one line per failed list download.
inline constexpr const char* kDownloadLogFile = "DownloadErrors.log";
inline constexpr const char* kProxyListUpdated = "Proxy List Updated";
// Ours: the page's line when the download failed, followed by why (unreachableReason), so a
// failure never reads as an update.
inline constexpr const char* kProxyListNotUpdated = "Proxy List Not Updated: ";

// The body at url with every LF line end made CR LF, or the empty text on any failure: no
// connection, an Internet error, or an answer whose status is not 2xx (an error page must
// never replace a good list), longer than kMaxListBytes or slower than kListTotalTimeout.
// Preconfigured access, the session's default time-outs for each wait. A stop
// of the token (when given) cuts the download at once.
// why (when given) gets the failure in words: the server's own address and what happened.
std::string listDownload(std::string_view url, const core::StopToken* stop = nullptr,
                         std::string* why = nullptr);

// listDownload of the server list on the maker's server. A body without a single proxy
// record (a captive portal's login page, an empty or HTML reply) is a failed download too,
// so it never replaces the lists. A failure is logged (ErrLogging); a download cut by a stop
// is not a failure of the server and is not logged.
// why (when given) gets the reason of a failure, as unreachableReason words it.
std::string downloadServerList(const core::StopToken* stop = nullptr, std::string* why = nullptr);

// "the maker's server at HOST[:PORT] " and what went wrong: "cannot be reached: <the Internet
// error>", "answered 404 instead of a proxy list", "sent no proxy list".
std::string unreachableReason(const std::string& server, const std::string& what);

// True when the text holds at least one record (void ones count) shaped as a proxy: a host of
// letters, digits, dots and dashes, ":" and a digit of the port.
bool holdsProxyRecord(std::string_view text);

// "%d/%d/%d %d:%d:%d\tCannot connect to server\tCL is unable to contact the proxy list":
// day, month, year, hour, minute, second of the local time, without leading zeros.
std::string downloadErrorLine(const std::tm& localTime);

struct RefreshResult {
    bool first = false;   // FullProxyDriverList.txt (and AllProxies.txt) rewritten
    bool second = false;  // CLWebsite.txt rewritten
    std::string why;      // when neither was: the reason, as unreachableReason words it
};
// The refresh at the creation of the manual Home page. Blocks until both downloads ended. A
// stop (when a token is given) cuts it and leaves every list file as it was.
RefreshResult listRefresh(const core::StopToken* stop = nullptr);

// The regeneration request: one object for the whole run of the program. Each start() sends
// one request on a new thread (a request still running is cut first); the answer is ignored
// and a failure is silent. stop() (and the destructor) cut a running request and join.
class RegenerationWorker : private core::WorkerThread {
  public:
    RegenerationWorker() = default;
    ~RegenerationWorker() override;

    void start();
    void stop();
    // Waits for the running request to end by itself (tests, the command line).
    void join();

  private:
    int Run(int) override;

    std::string url_;
};

// The Options page's Update: progress goes 20 (before the download), then 40, 60, 80, 100;
// the page then shows kProxyListUpdated when proxylist.txt was rewritten (the result, true),
// kProxyListNotUpdated otherwise. The page disables its controls and shows its busy cursor
// around the call. A stop (when a token is given) cuts the download; proxylist.txt stays as
// it was and no regeneration request follows.
// why (when given) gets the reason of a failed download.
bool manualUpdate(RegenerationWorker& worker, const std::function<void(int)>& progress = {},
                  const core::StopToken* stop = nullptr, std::string* why = nullptr);

}  // namespace cl::proxylist
