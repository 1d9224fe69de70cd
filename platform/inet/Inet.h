// The HTTP layer every client of a web server uses, in three levels: a session
// (user agent, access type, time-outs), a connection (server and port) and requests on it (method,
// path, extra headers, body), then the status code and reads of the body in pieces of at most N
// bytes. Built on libcurl; nothing is thrown, failures are a false/nullopt result and error().
//
// A request runs on its caller's thread (a curl multi handle driven by send() and read()),
// so the body is fetched only as fast as the caller reads it, and a read can be cut short
// from another thread by abort() or through the session's stop descriptor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::platform::inet {

inline constexpr int kDefaultHttpPort = 80;

// Where a session's requests go.
enum class Access {
    Preconfigured,  // the per-connection options of the connection in use, read at send time
    Direct,         // straight to the server
    Proxy,          // the session's own proxy and bypass list
};

enum class ErrorCode {
    None,
    InvalidUrl,
    NameNotResolved,
    CannotConnect,
    Timeout,
    ConnectionReset,
    InvalidResponse,
    Aborted,
    TooLarge,  // a body longer than its reader's cap
    Other,
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string message;  // one line, as shown to a user
    explicit operator bool() const { return code != ErrorCode::None; }
};

// The message of a connection that found no route (no network, no host there).
inline constexpr const char* kNoRouteMessage = "There is no route to the server";

// An error in a few lower-case words for the end of a sentence ("... at HOST: " + it):
// "refused the connection", "no route to it", "timed out", "answered more than
// expected", else the message.
std::string reasonOf(const Error& error);

class Session {
  public:
    // proxy: "host:port" (or "http=host:port;..." entries), or a URL with libcurl's proxy
    // scheme ("socks5h://host:port", "socks4a://...", "https://..."); bypass: entries
    // separated by ';' or blanks, '*' wildcards, "<local>" for names without a dot. Used
    // with Access::Proxy.
    explicit Session(std::string userAgent, Access access = Access::Preconfigured,
                     std::string proxy = {}, std::string bypass = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Changes where requests go; applies to every request sent afterwards.
    void setProxy(Access access, std::string proxy = {}, std::string bypass = {});
    // The user and password the session's own proxy (Access::Proxy) asks for; empty: none.
    void setProxyCredentials(std::string user, std::string password) {
        proxyUser_ = std::move(user);
        proxyPassword_ = std::move(password);
    }
    // Zero keeps the library's defaults (kDefault*Timeout).
    void setConnectTimeout(std::chrono::milliseconds t) { connectTimeout_ = t; }
    void setSendTimeout(std::chrono::milliseconds t) { sendTimeout_ = t; }
    void setReceiveTimeout(std::chrono::milliseconds t) { receiveTimeout_ = t; }
    // Bounds each exchange as a whole, from its send to the end of its body, whatever pace
    // the peer keeps (one byte now and then renews every other time-out): past it the
    // exchange fails with ErrorCode::Timeout. Zero keeps kDefaultTotalTimeout.
    void setTotalTimeout(std::chrono::milliseconds t) { totalTimeout_ = t; }
    // Every exchange of the session ends with ErrorCode::Aborted as soon as fd is readable
    // (a task's stop eventfd, which stays readable once stopped): before it is sent, and at
    // once while it waits. -1: none. The descriptor must outlive the session's requests.
    void setStopFd(int fd) { stopFd_ = fd; }

    const std::string& userAgent() const { return userAgent_; }
    Access access() const { return access_; }

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{60000};
    static constexpr std::chrono::milliseconds kDefaultSendTimeout{60000};
    static constexpr std::chrono::milliseconds kDefaultReceiveTimeout{60000};
    static constexpr std::chrono::milliseconds kDefaultTotalTimeout{600000};

  private:
    friend class Request;
    std::string userAgent_;
    Access access_;
    std::string proxy_;
    std::string bypass_;
    std::string proxyUser_;
    std::string proxyPassword_;
    std::chrono::milliseconds connectTimeout_{0};
    std::chrono::milliseconds sendTimeout_{0};
    std::chrono::milliseconds receiveTimeout_{0};
    std::chrono::milliseconds totalTimeout_{0};
    int stopFd_ = -1;
};

// A server of a session. Opening one contacts nothing; requests connect when sent.
struct Connection {
    Connection(Session& s, std::string h, int p = kDefaultHttpPort)
        : session(&s), host(std::move(h)), port(p) {}
    Session* session;
    std::string host;
    int port;
};

// One exchange. The session must outlive the request; the connection need not.
class Request {
  public:
    // path: the object path with its query ("/a/b.php?ip=1.2.3.4").
    Request(const Connection& connection, std::string method, std::string path);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Extra header lines ("Name: value"), separated by CR LF or LF; empty lines are skipped.
    void addHeaders(std::string_view headers);
    // Sends the request and waits for the answer's status line and headers. False on an
    // Internet error (see error()); an error status from the server is not one.
    bool send(std::string_view body = {});
    // The answer's status code; 0 before a successful send.
    int statusCode() const { return status_; }
    // Content-Length of the answer, when the server gave one.
    std::optional<std::int64_t> contentLength() const;
    // Value of an answer header (first one, name ignoring case).
    std::optional<std::string> header(std::string_view name) const;
    // Up to maxBytes of the body: fewer only at its end; empty once it is all read. nullopt on
    // an Internet error (cut connection, time-out, abort).
    std::optional<std::string> read(std::size_t maxBytes);
    // The whole remaining body, or nullopt on an error or when it is longer than maxBytes
    // (ErrorCode::TooLarge): a peer that streams without end must not fill the memory.
    std::optional<std::string> readAll(std::size_t maxBytes = kDefaultMaxBody);
    static constexpr std::size_t kDefaultMaxBody = 8u << 20;
    // Ends the exchange and releases the connection. Idempotent; the destructor closes too.
    void close();
    // Thread-safe: makes a running or later send()/read() fail with ErrorCode::Aborted.
    void abort();

    const Error& error() const { return error_; }
    const std::string& url() const { return url_; }

  private:
    struct Impl;
    bool pump(bool wantHeaders, std::size_t wantBytes);
    void fail(ErrorCode code, std::string message);

    Session* session_;
    std::string method_;
    std::string url_;
    std::string host_;
    std::vector<std::string> headers_;
    std::unique_ptr<Impl> impl_;
    std::mutex abortMutex_;
    std::atomic<bool> aborted_{false};
    int status_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    Error error_;
};

// Parts of an http URL: host, port (80 when none), object path with its query ("/" at least).
struct UrlParts {
    std::string host;
    int port = kDefaultHttpPort;
    std::string path;
};
std::optional<UrlParts> crackUrl(std::string_view url);
// The last component of the URL's path ("Setup.exe"), without query.
std::string urlFileName(std::string_view url);

// Opens url on the session: crack, connect, a GET with the extra headers, send. The request
// is returned also when sending failed (check error()); nullptr for a malformed URL.
std::unique_ptr<Request> openUrl(Session& session, std::string_view url,
                                 std::string_view headers = {});

}  // namespace cl::platform::inet
