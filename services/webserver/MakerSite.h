// The maker's web site: every page our programs ask for (core/MakerServer.h names the paths),
// installed on a cpp-httplib server: the proxy list (record list) and the request that
// rebuilds it (at most once a minute, 429 beyond); the speed page (fixed-size body) and proxy
// judge, "HOST:DETAILS:ANONYMITY" for a proxy's host, the form echo for the POST test; the
// caller's address, bare and as a page; the update's version, program and signature from
// --files. Also the limits every request meets: its client's rate, its headers' size, and the
// caller's address believed from trusted reverse proxies only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/webserver/Countries.h"
#include "services/webserver/Judge.h"
#include "services/webserver/RateLimit.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace cl::webserver {

inline constexpr const char* kPostWelcome = "WelcomePembrokIsCool";
inline constexpr const char* kPostMissing = "POST not received";
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 100;

struct SiteOptions {
    std::string filesDir;  // Tunewright files; "" = none (404)
    std::string listFile;  // the list as another process may have written it; "" = memory
    std::size_t speedBytes = 64 * 1024;
    std::size_t maxBody = 64 * 1024;  // larger request bodies get 413
    std::vector<std::string> trustedProxies;
    int rateLimit = 0;  // requests per client address per minute; 0: none
    std::chrono::seconds regenerationInterval{60};
};

class MakerSite {
  public:
    // regenerate: rebuilds the list (or starts that); false when it cannot (500).
    MakerSite(SiteOptions options, Countries& countries, Judge& judge,
              std::function<bool()> regenerate);
    // Routes, limits and the one-line request log (to stderr).
    void install(httplib::Server& server);
    // The list served until the next one; also written to listFile by its maker.
    void setList(std::string list);
    std::string list();

  private:
    std::string clientOf(const httplib::Request& req) const;

    SiteOptions options_;
    Countries& countries_;
    Judge& judge_;
    std::function<bool()> regenerate_;
    RateLimit rate_;
    std::string speedBody_;
    std::mutex listMutex_;
    std::string list_;
    std::int64_t listStamp_ = -1;  // the listFile's change time the list was read at
    std::mutex regenerationMutex_;
    std::chrono::steady_clock::time_point lastRegeneration_{};
    bool regenerated_ = false;
};

}  // namespace cl::webserver
