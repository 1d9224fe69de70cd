/*
 * Runs HTTP exchanges over libcurl, each Request driving its own multi handle on the caller's
 * thread. send() builds an easy handle from the Session's settings (proxy choice, credentials,
 * headers, method, time-outs), adds it to the multi handle and pumps until the final answer's
 * headers are in; read() pumps until enough body is buffered. Callbacks in Impl append body bytes,
 * keep the final answer's headers and stamp progress times, which pump() checks against the idle
 * and total deadlines along with abort() and the session's stop descriptor. fail() keeps only the
 * first error, and close() detaches the easy handle so every later pump ends at once.
 */
#include "platform/inet/Inet.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/Text.h"
#include "platform/inet/ConnectionOptions.h"

namespace cl::platform::inet {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The once_flag makes curl_global_init run a single time per process, even when the first Sessions
// are built on several threads.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The proxy of a "proxy list" text: the "http=" entry, else the first entry without a scheme.
std::string proxyFor(std::string_view list) {
    // Entries are split on ';' and blanks: "http=a:1;ftp=b:2" gives "a:1", "a:1 https=c:3" gives
    // "a:1", and "ftp=b:2" alone gives "".
    std::string plain;
    for (const auto& raw : split(std::string(list), ';')) {
        for (const auto& entry : split(raw, ' ')) {
            const std::string e = trim(entry);
            if (e.empty()) continue;
            const auto eq = e.find('=');
            if (eq == std::string::npos) {
                if (plain.empty()) plain = e;
            } else if (iequals(e.substr(0, eq), "http")) {
                return e.substr(eq + 1);
            }
        }
    }
    return plain;
}

// '*' matches any run of characters, comparing without case.
bool globMatch(std::string_view pat, std::string_view s) {
    // Backtracking match: star holds the last '*' seen and mark the input index it began at; on a
    // mismatch the star takes one more character and matching resumes after it. Pattern "*.lan" on
    // "a.b.lan" fails at the 'b' of ".b", retries from index 2 and matches from the second '.'.
    std::size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
    while (i < s.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = i;
        } else if (p < pat.size() && toLower(pat.substr(p, 1)) == toLower(s.substr(i, 1))) {
            ++p;
            ++i;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty tail, so "host*" matches "host".
    while (p < pat.size() && pat[p] == '*')
        ++p;
    return p == pat.size();
}

bool bypassed(std::string_view bypass, const std::string& host) {
    std::string list(bypass);
    std::replace(list.begin(), list.end(), ';', ' ');
    std::replace(list.begin(), list.end(), '\t', ' ');
    for (const auto& entry : split(list, ' ')) {
        if (entry.empty()) continue;
        if (iequals(entry, "<local>")) {
            if (host.find('.') == std::string::npos) return true;
            continue;
        }
        std::string pat = entry;
        if (istartsWith(pat, "http://")) pat = pat.substr(7);
        if (globMatch(pat, host)) return true;
    }
    return false;
}

// The default texts fail() uses when given no message; None and Other get the generic text.
std::string messageFor(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidUrl:
            return "The URL is invalid";
        case ErrorCode::NameNotResolved:
            return "The server name or address could not be resolved";
        case ErrorCode::CannotConnect:
            return "A connection with the server could not be established";
        case ErrorCode::Timeout:
            return "The operation timed out";
        case ErrorCode::ConnectionReset:
            return "The connection with the server was terminated abnormally";
        case ErrorCode::InvalidResponse:
            return "The server returned an invalid or unrecognized response";
        case ErrorCode::Aborted:
            return "The operation was canceled";
        case ErrorCode::TooLarge:
            return "The answer is larger than expected";
        default:
            return "An Internet error occurred";
    }
}

}  // namespace

// CannotConnect is split by comparing with kNoRouteMessage, the exact text pump() sets for an
// unreachable network or host.
std::string reasonOf(const Error& error) {
    switch (error.code) {
        case ErrorCode::Timeout:
            return "timed out";
        case ErrorCode::CannotConnect:
            return error.message == kNoRouteMessage ? "no route to it" : "refused the connection";
        case ErrorCode::TooLarge:
            return "answered more than expected";
        default:
            return toLower(error.message);
    }
}

namespace {

// Unlisted curl results become Other, for which pump() keeps curl's own error text.
ErrorCode codeFor(CURLcode rc) {
    switch (rc) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ErrorCode::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ErrorCode::NameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return ErrorCode::CannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorCode::Timeout;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return ErrorCode::ConnectionReset;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
            return ErrorCode::InvalidResponse;
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorCode::Aborted;
        default:
            return ErrorCode::Other;
    }
}

// Zero or a negative value selects the default.
milliseconds orDefault(milliseconds t, milliseconds d) {
    return t.count() > 0 ? t : d;
}

// The session's stop descriptor is readable: the exchange is to end.
bool stopRequested(int fd) {
    // A zero-timeout poll only checks; -1 means the session has no stop descriptor.
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace

// ---- Session ----

Session::Session(std::string userAgent, Access access, std::string proxy, std::string bypass)
    : userAgent_(std::move(userAgent)),
      access_(access),
      proxy_(std::move(proxy)),
      bypass_(std::move(bypass)) {
    globalInit();
}

// send() reads these fields when it builds the handle, so a request already sent keeps its earlier
// route.
void Session::setProxy(Access access, std::string proxy, std::string bypass) {
    access_ = access;
    proxy_ = std::move(proxy);
    bypass_ = std::move(bypass);
}

// ---- Request ----

struct Request::Impl {
    // A null multi handle from a failed init is caught in send() as "Out of memory".
    std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
    // Destroyed in reverse: the easy handle before the header list it points to.
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    std::unique_ptr<CURL, EasyDeleter> easy;
    // curl writes its detailed failure text here; pump() uses it for ErrorCode::Other.
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string body;                        // received, not yet read
    std::vector<std::string> answerHeaders;  // of the final answer
    // Set only at the blank line ending a header block with status 200 or higher, so an interim
    // 100 answer does not end send().
    bool headersDone = false;
    // Whether easy is in multi, so close() removes it only once.
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // The last time bytes moved; the idle bound in pump() counts from it.
    Clock::time_point lastProgress;
    // Any header or body byte arrived; pump() then applies the receive time-out alone.
    bool anyAnswer = false;
    bool connected = false;
    // The last upload count seen; only a change renews lastProgress.
    curl_off_t lastUp = 0;

    // Returning the full size tells curl every byte was taken.
    static size_t onBody(char* p, size_t size, size_t n, void* self) {
        auto* me = static_cast<Impl*>(self);
        me->body.append(p, size * n);
        me->lastProgress = Clock::now();
        me->anyAnswer = true;
        return size * n;
    }
    // curl passes each header line here, the status line and the closing blank line included. A
    // status line clears the list, so after "HTTP/1.1 100 Continue", a blank line (code 100, not
    // done) and "HTTP/1.1 200 OK" only the final answer's headers remain.
    static size_t onHeader(char* p, size_t size, size_t n, void* self) {
        auto* me = static_cast<Impl*>(self);
        const std::string line(p, size * n);
        me->lastProgress = Clock::now();
        me->anyAnswer = true;
        if (line.rfind("HTTP/", 0) == 0) {
            me->answerHeaders.clear();  // a new (interim or final) answer begins
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(me->easy.get(), CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) me->headersDone = true;
        } else {
            me->answerHeaders.push_back(line);
        }
        return size * n;
    }
    // Only upload progress renews lastProgress here; received bytes renew it in the other
    // callbacks. Returning 0 lets the transfer go on.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto* me = static_cast<Impl*>(self);
        if (ulnow != me->lastUp) {
            me->lastUp = ulnow;
            me->lastProgress = Clock::now();
        }
        return 0;
    }
};

Request::Request(const Connection& connection, std::string method, std::string path)
    : session_(connection.session),
      method_(std::move(method)),
      host_(connection.host),
      impl_(std::make_unique<Impl>()) {
    // "a/b" becomes "/a/b".
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    url_ = "http://" + connection.host + ":" + std::to_string(connection.port) + path;
}

Request::~Request() {
    close();
    // Taking the lock waits for an abort() on another thread to finish its wakeup before impl_ is
    // destroyed.
    std::lock_guard lock(abortMutex_);
}

// CR becomes LF, so "A\r\nB" splits into "A", "", "B" and the empty piece is skipped.
void Request::addHeaders(std::string_view headers) {
    std::string text(headers);
    std::replace(text.begin(), text.end(), '\r', '\n');
    for (auto& line : split(text, '\n'))
        if (!trim(line).empty()) headers_.push_back(line);
}

// The first error wins: a timeout or abort is not overwritten by later failures.
void Request::fail(ErrorCode code, std::string message) {
    if (error_) return;
    error_.code = code;
    error_.message = message.empty() ? messageFor(code) : std::move(message);
}

// The flag is set first, so the pump woken by curl_multi_wakeup sees it when it rechecks.
void Request::abort() {
    aborted_ = true;
    std::lock_guard lock(abortMutex_);
    if (impl_ && impl_->multi) curl_multi_wakeup(impl_->multi.get());
}

bool Request::send(std::string_view body) {
    // A request is sent at most once: an existing easy handle or an earlier error refuses a second
    // send.
    if (impl_->easy || error_) {
        fail(ErrorCode::Other, "The request was already sent");
        return false;
    }
    if (stopRequested(session_->stopFd_)) {  // a stopped task contacts nobody
        fail(ErrorCode::Aborted, {});
        return false;
    }
    CURL* h = curl_easy_init();
    if (!h || !impl_->multi) {
        fail(ErrorCode::Other, "Out of memory");
        if (h) curl_easy_cleanup(h);
        return false;
    }
    // From here Impl owns the handle and frees it.
    impl_->easy.reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    // NOSIGNAL keeps curl from using signals, as requests run on the callers' threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->errbuf);
    curl_easy_setopt(h, CURLOPT_USERAGENT, session_->userAgent_.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Only plain http is accepted for the transfer.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    const auto connectTimeout =
        orDefault(session_->connectTimeout_, Session::kDefaultConnectTimeout);
    // curl enforces the connect limit itself; pump() adds a margin of 1 s above it.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));

    // Where the request goes, decided now: the session's choice, or for the preconfigured
    // access the options of the connection in use.
    std::string proxy;
    std::string bypass;
    // Direct leaves proxy empty, so no proxy is used.
    if (session_->access_ == Access::Proxy) {
        proxy = proxyFor(session_->proxy_);
        bypass = session_->bypass_;
    } else if (session_->access_ == Access::Preconfigured) {
        const auto o = currentConnectionOptions();
        // The same test notifySettingsChanged uses: the proxy bit set and a server stored.
        if (o.flags && (*o.flags & kProxyTypeProxy) && o.proxyServer) {
            proxy = proxyFor(*o.proxyServer);
            bypass = o.proxyBypass.value_or("");
        }
    }
    // The bypass list is matched against the bare host name, without port.
    if (!proxy.empty() && bypassed(bypass, host_)) proxy.clear();
    // An empty proxy also keeps curl from taking one from the environment.
    const bool withScheme = proxy.find("://") != std::string::npos;
    curl_easy_setopt(h, CURLOPT_PROXY,
                     proxy.empty() || withScheme ? proxy.c_str() : ("http://" + proxy).c_str());
    // TLS to an HTTPS proxy trusts the system's store, or the one the environment names, as
    // OpenSSL's own defaults do (libcurl otherwise keeps to its built-in bundle).
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, dir);
    // Credentials go only to the session's own proxy, and only when bypass left one; preconfigured
    // access never sends them.
    if (!proxy.empty() && session_->access_ == Access::Proxy && !session_->proxyUser_.empty()) {
        // Given apart from the URL, so no character of theirs needs escaping.
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, session_->proxyUser_.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, session_->proxyPassword_.c_str());
    }

    // Only the headers the caller asked for: no Accept, no Expect, no implied Content-Type.
    bool hasContentType = false;
    curl_slist* list = nullptr;
    for (const auto& line : headers_) {
        if (istartsWith(line, "content-type:")) hasContentType = true;
        list = curl_slist_append(list, line.c_str());
    }
    // A header name with an empty value makes curl leave out its own default for that header.
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
    // headerList keeps the list alive for as long as the easy handle points to it.
    impl_->headerList.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    // A GET with a body falls to the last branch and is sent as a custom GET carrying the body.
    if (iequals(method_, "GET") && body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (iequals(method_, "HEAD")) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // Other verbs go as a custom request; a PUT with a body sends it under PUT, a DELETE
        // without one sends no body.
        if (!iequals(method_, "POST")) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_.c_str());
        if (iequals(method_, "POST") || !body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            // The size is set first so bytes after a NUL are kept, and COPYPOSTFIELDS copies the
            // bytes, so the temporary string may end at once.
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str());
        }
    }

    impl_->lastProgress = Clock::now();
    // The total deadline runs from send to the end of the body; 600 s by default.
    deadline_ =
        impl_->lastProgress + orDefault(session_->totalTimeout_, Session::kDefaultTotalTimeout);
    if (curl_multi_add_handle(impl_->multi.get(), h) != CURLM_OK) {
        fail(ErrorCode::Other, "Out of memory");
        return false;
    }
    impl_->added = true;
    // Waits for the final answer's headers; the status is read only after them.
    if (!pump(true, 0)) return false;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    return true;
}

// Drives the transfer until the answer's headers are in (wantHeaders) or wantBytes of body
// are buffered, the transfer ends, or it fails. False when it failed before the goal.
bool Request::pump(bool wantHeaders, std::size_t wantBytes) {
    Impl& s = *impl_;
    // Reading wants a byte count rather than headers; send passes wantBytes 0 with wantHeaders
    // true.
    const auto goal = [&] { return wantHeaders ? s.headersDone : s.body.size() >= wantBytes; };
    const auto connectTimeout =
        orDefault(session_->connectTimeout_, Session::kDefaultConnectTimeout);
    const auto sendTimeout = orDefault(session_->sendTimeout_, Session::kDefaultSendTimeout);
    const auto receiveTimeout =
        orDefault(session_->receiveTimeout_, Session::kDefaultReceiveTimeout);
    while (!goal() && !s.done) {
        if (aborted_ || stopRequested(session_->stopFd_)) {
            fail(ErrorCode::Aborted, {});
            close();
            return false;
        }
        int running = 0;
        curl_multi_perform(s.multi.get(), &running);
        int left = 0;
        // Drains every message; CURLMSG_DONE marks the transfer finished and keeps its result.
        while (CURLMsg* msg = curl_multi_info_read(s.multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) {
                s.done = true;
                s.result = msg->data.result;
            }
        }
        if (goal() || s.done) break;
        // CONNECT_TIME_T turns positive once connected; lastProgress is reset so the time spent
        // connecting does not use up the send or receive bound.
        if (!s.connected) {
            curl_off_t t = 0;
            if (curl_easy_getinfo(s.easy.get(), CURLINFO_CONNECT_TIME_T, &t) == CURLE_OK && t > 0) {
                s.connected = true;
                s.lastProgress = Clock::now();
            }
        }
        // Idle bound: nothing sent or received for this long fails the exchange (curl bounds
        // the connect itself; the margin lets its own error win).
        const auto idle = !s.connected  ? connectTimeout + milliseconds(1000)
                          : s.anyAnswer ? receiveTimeout
                                        : std::max(sendTimeout, receiveTimeout);
        const auto now = Clock::now();
        // With a receive bound of 60 s, the last byte 59.5 s ago and the total deadline far off,
        // remaining is 500 ms.
        const auto remaining = std::chrono::duration_cast<milliseconds>(
            std::min(s.lastProgress + idle, deadline_) - now);
        if (remaining.count() <= 0) {
            fail(ErrorCode::Timeout, {});
            close();
            return false;
        }
        // The stop descriptor wakes the wait at once; abort() wakes it through curl.
        curl_waitfd stop{session_->stopFd_, CURL_WAIT_POLLIN, 0};
        // The stop descriptor is added only when the session has one.
        const unsigned extra = stop.fd >= 0 ? 1 : 0;
        // Each wait lasts at most 1 s, so aborted_ and both deadlines are checked again at least
        // once a second.
        curl_multi_poll(s.multi.get(), extra ? &stop : nullptr, extra,
                        static_cast<int>(std::min<long long>(remaining.count(), 1000)), nullptr);
    }
    // A failed transfer is reported only when the goal was not reached.
    if (s.done && s.result != CURLE_OK && !goal()) {
        // Data already received is still handed out by read(); the error comes after it.
        if (wantHeaders || s.body.empty()) {
            const ErrorCode code = codeFor(s.result);
            // A network without a way there is not a server that refused.
            long osError = 0;
            // The OS error is fetched only for a failed connect, to tell an unreachable network
            // from a refusal.
            if (code == ErrorCode::CannotConnect)
                curl_easy_getinfo(s.easy.get(), CURLINFO_OS_ERRNO, &osError);
            // Other keeps curl's detailed text (or its generic one), no route gets
            // kNoRouteMessage, and an empty message lets fail() use messageFor().
            fail(code, code == ErrorCode::Other
                           ? std::string(s.errbuf[0] ? s.errbuf : curl_easy_strerror(s.result))
                       : osError == ENETUNREACH || osError == EHOSTUNREACH ? kNoRouteMessage
                                                                           : std::string());
            return false;
        }
    }
    // A transfer that ended without a final header block, such as one with only an interim answer,
    // is an invalid response.
    if (wantHeaders && !s.headersDone) {
        fail(ErrorCode::InvalidResponse, {});
        return false;
    }
    return true;
}

std::optional<std::string> Request::read(std::size_t maxBytes) {
    // Before a send, or after an error with nothing buffered, there is nothing to hand out;
    // buffered bytes are still delivered after an error.
    if (!impl_->easy || (error_ && impl_->body.empty())) {
        if (!error_) fail(ErrorCode::Other, "The request was not sent");
        return std::nullopt;
    }
    if (maxBytes == 0) return std::string();
    // Pumps only when the buffer is short; if pump fails after some bytes arrived, those bytes are
    // returned and the error waits for the next read.
    if (impl_->body.size() < maxBytes && !impl_->done && !error_) {
        if (!pump(false, maxBytes) && impl_->body.empty()) return std::nullopt;
    }
    // The body is drained and the transfer ended in failure; fail() keeps any earlier error in
    // place of this one.
    if (impl_->body.empty() && impl_->done && impl_->result != CURLE_OK) {
        const ErrorCode code = codeFor(impl_->result);
        fail(code, {});
        return std::nullopt;
    }
    const std::size_t n = std::min(maxBytes, impl_->body.size());
    std::string out = impl_->body.substr(0, n);
    impl_->body.erase(0, n);
    return out;
}

std::optional<std::string> Request::readAll(std::size_t maxBytes) {
    std::string all;
    for (;;) {
        // Each read asks for at most 64 KiB and never more than one byte past the cap: with
        // maxBytes 10 the first read asks for 11, and 11 bytes back mean TooLarge.
        auto chunk = read(std::min<std::size_t>(64 * 1024, maxBytes + 1 - all.size()));
        if (!chunk) return std::nullopt;
        // An empty chunk marks the end of the body.
        if (chunk->empty()) return all;
        all += *chunk;
        if (all.size() > maxBytes) {
            fail(ErrorCode::TooLarge, {});
            close();
            return std::nullopt;
        }
    }
}

std::optional<std::int64_t> Request::contentLength() const {
    if (!impl_->easy) return std::nullopt;
    curl_off_t n = -1;
    // curl gives -1 when the answer carried no Content-Length.
    if (curl_easy_getinfo(impl_->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n) != CURLE_OK ||
        n < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(n);
}

std::optional<std::string> Request::header(std::string_view name) const {
    // Only headers of the final answer are searched; the first matching name wins.
    for (const auto& line : impl_->answerHeaders) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (iequals(trim(line.substr(0, colon)), name)) return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

void Request::close() {
    Impl& s = *impl_;
    // Removing the handle ends the transfer but keeps it, so header() and contentLength() still
    // answer; done stops any later pump.
    if (s.added) {
        curl_multi_remove_handle(s.multi.get(), s.easy.get());
        s.added = false;
    }
    s.done = true;
}

// ---- URLs ----

std::optional<UrlParts> crackUrl(std::string_view url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::unique_ptr<CURLU, void (*)(CURLU*)> hold(u, curl_url_cleanup);
    const std::string text(url);
    // curl's URL parser checks the syntax; any failure gives nullopt.
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* p = nullptr;
        if (curl_url_get(u, which, &p, flags) != CURLUE_OK || !p) return std::nullopt;
        std::string out(p);
        curl_free(p);
        return out;
    };
    const auto scheme = part(CURLUPART_SCHEME, 0);
    const auto host = part(CURLUPART_HOST, 0);
    // Only http with a non-empty host is accepted.
    if (!scheme || !iequals(*scheme, "http") || !host || host->empty()) return std::nullopt;
    UrlParts out;
    out.host = *host;
    // CURLU_DEFAULT_PORT returns the scheme's port when the URL names none.
    const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    out.port = port ? std::atoi(port->c_str()) : kDefaultHttpPort;
    out.path = part(CURLUPART_PATH, 0).value_or("/");
    if (const auto query = part(CURLUPART_QUERY, 0)) out.path += "?" + *query;
    return out;
}

std::string urlFileName(std::string_view url) {
    std::string path(url);
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<Request> openUrl(Session& session, std::string_view url, std::string_view headers) {
    const auto parts = crackUrl(url);
    if (!parts) return nullptr;
    // The Connection can be a local: Request keeps only the session pointer and copies the host.
    Connection c(session, parts->host, parts->port);
    auto r = std::make_unique<Request>(c, "GET", parts->path);
    r->addHeaders(headers);
    r->send();
    return r;
}

}  // namespace cl::platform::inet
