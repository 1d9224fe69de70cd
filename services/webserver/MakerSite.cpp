/*
 * Installs the maker's pages on a cpp-httplib server and keeps the list they serve. A pre-routing
 * handler checks each request's headers and its client's rate before any route runs. The routes
 * then answer from several places: the list (held in memory and reread when the shared list file
 * changes), the regenerate callback, the judge (fed by the speed and POST pages, asked by the
 * details page) and the files folder. The client address comes from clientView with the trusted
 * proxies. Error, exception and log handlers give each reply a short text body and each request
 * one stderr line.
 */
#include "services/webserver/MakerSite.h"

#include <httplib.h>

#include <sys/stat.h>

#include <cstdio>

#include "core/MakerServer.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "services/webserver/ClientAddress.h"

namespace cl::webserver {
namespace {

namespace maker = core::maker;

constexpr const char* kText = "text/plain";
constexpr const char* kHtml = "text/html";
// Upper bound hostLike puts on the details page's ip parameter.
constexpr std::size_t kMaxHostText = 255;

// The POST test's form, as the tester sends it.
constexpr const char* kFormField1 = "dgqf";
constexpr const char* kFormValue1 = "Omlnmun";
constexpr const char* kFormField2 = "ofvvgc";
constexpr const char* kFormValue2 = "CcVyad";

bool hostLike(const std::string& s) {
    return !s.empty() && s.size() <= kMaxHostText &&
           s.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789.-_") == std::string::npos;
}

// Log lines carry peer-chosen text: keep them to one printable line.
std::string printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s.substr(0, 200))
        out += (c < 0x20 || c >= 0x7f) ? '?' : char(c);
    return out;
}

// The form arrived when the body holds both fields with their values (in the body, not the
// query: a proxy that drops the body must not pass).
bool formIntact(const std::string& body) {
    bool one = false, two = false;
    // Fields may come in any order and among other fields, and a pair without '=' is skipped. Keys
    // and values are compared as sent, with no URL decoding, so an encoded variant does not count.
    for (const auto& pair : platform::split(body, '&')) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = pair.substr(0, eq), v = pair.substr(eq + 1);
        one = one || (k == kFormField1 && v == kFormValue1);
        two = two || (k == kFormField2 && v == kFormValue2);
    }
    return one && two;
}

// Copies every header, repeated names included, into the HeaderList form that clientView takes.
HeaderList headersOf(const httplib::Request& req) {
    HeaderList list;
    for (const auto& [k, v] : req.headers)
        list.emplace_back(k, v);
    return list;
}

// The token a test put in its query (core/MakerServer.h), or "".
std::string testToken(const httplib::Request& req) {
    const std::string t = req.get_param_value(maker::kTokenKey);
    // A token given twice, or one validToken rejects, yields "", so the request counts as
    // untokened and is not filed under either value.
    return req.get_param_value_count(maker::kTokenKey) == 1 && maker::validToken(t) ? t
                                                                                    : std::string();
}

void serveFile(const std::string& dir, const char* name, const char* type, httplib::Response& res) {
    // An empty dir means there is no files folder, so the reply is 404 without touching the disk;
    // an unreadable file gives the same 404.
    const auto bytes = dir.empty() ? std::nullopt : platform::readFile(dir + "/" + name);
    if (!bytes) {
        res.status = 404;
        res.set_content("Not Found\n", kText);
        return;
    }
    res.set_content(*bytes, type);
}

}  // namespace

// The address clientView settles on: what a trusted reverse proxy forwarded, else the peer's.
std::string MakerSite::clientOf(const httplib::Request& req) const {
    return clientView(req.remote_addr, headersOf(req), options_.trustedProxies).address;
}

// rate_ is built from options_.rateLimit. This works only because options_ is declared, and so
// initialized, before rate_; reordering those members would read options_ before it is set.
MakerSite::MakerSite(SiteOptions options, Countries& countries, Judge& judge,
                     std::function<bool()> regenerate)
    : options_(std::move(options)),
      countries_(countries),
      judge_(judge),
      regenerate_(std::move(regenerate)),
      rate_(options_.rateLimit) {
    // Readable filler, so a proxy that rewrites text bodies has nothing to choke on.
    speedBody_ = maker::speedFiller(options_.speedBytes);
}

// Leaves listStamp_ untouched, so a list file whose stamp differs from the last one read replaces
// this text at the next list() call.
void MakerSite::setList(std::string list) {
    std::lock_guard lock(listMutex_);
    list_ = std::move(list);
}

std::string MakerSite::list() {
    std::lock_guard lock(listMutex_);
    // Another process sharing the state folder may have written a newer list.
    struct stat st {};
    if (!options_.listFile.empty() && ::stat(options_.listFile.c_str(), &st) == 0) {
        // The stamp folds the modification time in nanoseconds, the inode times 7 and the size
        // into one number. For example, mtime 10 s + 5 ns, inode 2 and size 30 give 10000000005 +
        // 14 + 30 = 10000000049. A rewritten or replaced file changes at least one of these parts.
        const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 +
                                   st.st_mtim.tv_nsec + std::int64_t(st.st_ino) * 7 + st.st_size;
        if (stamp != listStamp_) {
            // A failed read keeps the old list and stamp, so the next call tries the file again.
            if (auto text = platform::readFile(options_.listFile)) {
                list_ = std::move(*text);
                listStamp_ = stamp;
            }
        }
    }
    // Returned by copy while the lock is held, so the caller keeps a stable text even if setList
    // runs next.
    return list_;
}

void MakerSite::install(httplib::Server& svr) {
    // httplib refuses bodies beyond maxBody with 413, and the error handler below gives that reply
    // its text.
    svr.set_payload_max_length(options_.maxBody);

    // Every request: headers within their caps, the client within its rate. The client's
    // address is what the trusted reverse proxies say, else the peer's.
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        std::size_t bytes = 0;
        for (const auto& [k, v] : req.headers)
            bytes += k.size() + v.size() + 4;
        if (bytes > kMaxHeaderBytes || req.headers.size() > kMaxHeaderCount) {
            res.status = 431;
            res.set_content("Request Header Fields Too Large\n", kText);
            return httplib::Server::HandlerResponse::Handled;
        }
        const auto view = clientView(req.remote_addr, headersOf(req), options_.trustedProxies);
        // The rate is checked after the header cap, so a request refused with 431 is not counted
        // against its client. The count is per forwarded address when a trusted proxy sent the
        // request.
        if (!rate_.allow(view.address)) {
            res.status = 429;
            res.set_header("Retry-After", "60");
            res.set_content("Too Many Requests\n", kText);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Unhandled lets httplib go on to the matching route.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    svr.Get(maker::kServerListPath, [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(list(), kText);
    });
    svr.Get(maker::kRegenerationPath, [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard lock(regenerationMutex_);
            const auto now = std::chrono::steady_clock::now();
            // regenerated_ records that any regeneration has happened, so the first request is not
            // refused against the zero lastRegeneration_.
            if (regenerated_ && now - lastRegeneration_ < options_.regenerationInterval) {
                res.status = 429;
                // Retry-After is the remaining wait, truncated to whole seconds, plus one. With a
                // 60 s interval and 45.3 s elapsed, 14.7 s remain, giving 15.
                res.set_header(
                    "Retry-After",
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                       options_.regenerationInterval - (now - lastRegeneration_))
                                       .count() +
                                   1));
                res.set_content("The proxy list was regenerated less than a minute ago\n", kText);
                return;
            }
            regenerated_ = true;
            // The time is claimed before regenerate_ runs and outside the lock. A concurrent
            // request during a long rebuild is therefore turned away, and a failed rebuild still
            // counts as the last one.
            lastRegeneration_ = now;
        }
        // regenerate_ may only start the rebuild, so success here means the request was taken, not
        // that the new list is already served.
        if (!regenerate_()) {
            res.status = 500;
            res.set_content("The proxy list source cannot be read\n", kText);
            return;
        }
        res.set_content("Proxy list regenerated\n", kText);
    });

    // A request with a token gets it back in the page's first line, and the judge files what
    // it saw under it too.
    const auto speed = [this](const httplib::Request& req, httplib::Response& res) {
        const auto view = clientView(req.remote_addr, headersOf(req), options_.trustedProxies);
        const std::string token = testToken(req);
        // Every call feeds the judge, untokened ones too (with token ""), using the address and
        // headers as seen through the trusted proxies.
        judge_.observe(view.address, view.headers, token);
        // A tokened reply puts speedTokenLine(token) ahead of the fixed filler.
        res.set_content(token.empty() ? speedBody_ : maker::speedTokenLine(token) + speedBody_,
                        kText);
    };
    svr.Get(maker::kSpeedPath, speed);
    svr.Post(maker::kSpeedPath, speed);

    svr.Get(maker::kDetailsPath, [this](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_param_value("ip");
        // ip must appear exactly once and pass hostLike; otherwise the reply is 400 and no lookup
        // is made.
        if (req.get_param_value_count("ip") != 1 || !hostLike(host)) {
            res.status = 400;
            res.set_content("Bad Request\n", kText);
            return;
        }
        std::string country = countries_.countryOf(host);
        if (country.empty()) country = kUnknownCountry;
        // Asked with a token: what the judge saw of that one request, when it came from host.
        const std::string token = req.get_param_value(maker::kTokenKey);
        // Any token parameter, even an empty one, selects classifyToken; only when the parameter
        // is absent does classify judge by host and caller.
        const Anonymity a = req.has_param(maker::kTokenKey)
                                ? judge_.classifyToken(token, host, clientOf(req))
                                : judge_.classify(host, clientOf(req));
        // Indexed by the Anonymity value, so this word order must match the enum's values. The
        // reply reads host, ':', country, the tag, ':' and this word.
        static constexpr const char* kWords[] = {"unknown", "transparent", "anonymous",
                                                 "high-anonymous"};
        res.set_content(host + ":" + country + anonymityTag(a) + ":" + kWords[static_cast<int>(a)],
                        kText);
    });

    const auto post = [this](const httplib::Request& req, httplib::Response& res) {
        const bool intact = req.method == "POST" && formIntact(req.body);
        // A GET gets the missing-form page and reports nothing. A POST reports its client, whether
        // both fields arrived in the body, and its token.
        if (req.method == "POST") judge_.observePost(clientOf(req), intact, testToken(req));
        res.set_content(std::string("<html><body>") + (intact ? kPostWelcome : kPostMissing) +
                            "</body></html>\n",
                        kHtml);
    };
    svr.Get(maker::kPostPath, post);
    svr.Post(maker::kPostPath, post);

    svr.Get(maker::kAddressCheckPath, [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(clientOf(req), kText);
    });
    svr.Get(maker::kAddressPagePath, [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(
            "<html><head><title>What is my IP address</title></head><body>"
            "<h1>Your IP address is " +
                clientOf(req) + "</h1></body></html>\n",
            kHtml);
    });

    // dir is copied, so each route keeps its own folder name after install returns. svr is
    // captured by reference but used only while install runs.
    const std::string dir = options_.filesDir;
    // Each from the file of --files named like the path's last component.
    const auto serve = [&svr, dir](const char* path, const char* type) {
        // The file name is the text after the path's last '/'. With no '/', npos plus one wraps to
        // 0 and the whole path becomes the name.
        const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        svr.Get(path, [dir, name, type](const httplib::Request&, httplib::Response& res) {
            serveFile(dir, name.c_str(), type, res);
        });
    };
    serve(maker::kVersionPath, kText);
    serve(maker::kProgramPath, "application/octet-stream");
    serve(maker::kSignaturePath, "application/octet-stream");

    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Only statuses that reach here without a body get text. Any status under 500 other than
        // 404, 413 and 429 reads "Bad Request".
        if (!res.body.empty()) return;  // a handler's own words (429, 431, 400) stay
        const char* text = res.status == 404   ? "Not Found\n"
                           : res.status == 413 ? "Payload Too Large\n"
                           : res.status == 429 ? "Too Many Requests\n"
                           : res.status >= 500 ? "Internal Server Error\n"
                                               : "Bad Request\n";
        res.set_content(text, kText);
    });
    // A handler that throws becomes a plain 500, and the reply carries no detail of the exception.
    svr.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("Internal Server Error\n", kText);
        });
    svr.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // One line per request: client, method, target, status and body size, with each field that
        // carries peer text passed through printable first.
        std::fprintf(stderr, "%s %s %s %d %zu\n", printable(clientOf(req)).c_str(),
                     printable(req.method).c_str(), printable(req.target).c_str(), res.status,
                     res.body.size());
    });
}

}  // namespace cl::webserver
