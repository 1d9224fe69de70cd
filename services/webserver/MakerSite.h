// The maker's web site: every page our programs ask for (core/MakerServer.h names the paths),
// installed on a cpp-httplib server: the proxy list (record list) and its rebuilding from the
// source file; the speed page (fixed-size body) and proxy judge, "HOST:DETAILS:ANONYMITY" for
// a proxy's host, the form echo for the POST test; the caller's address, bare and as a page;
// the update's version, program and signature from --files.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "services/webserver/Countries.h"
#include "services/webserver/Judge.h"

namespace httplib {
class Server;
}

namespace cl::webserver {

inline constexpr const char* kPostWelcome = "WelcomePembrokIsCool";
inline constexpr const char* kPostMissing = "POST not received";

struct SiteOptions {
    std::string listFile;  // proxy source; "" = an empty list
    std::string filesDir;  // Tunewright files; "" = none (404)
    std::size_t speedBytes = 64 * 1024;
    std::size_t maxBody = 64 * 1024;  // larger request bodies get 413
};

class MakerSite {
  public:
    MakerSite(SiteOptions options, Countries& countries);
    // Routes, limits and the one-line request log (to stderr).
    void install(httplib::Server& server);
    // Re-reads the source file into the served list; false when it cannot be read.
    bool regenerate();
    std::string list() const;

    Judge& judge() { return judge_; }

  private:
    SiteOptions options_;
    Countries& countries_;
    Judge judge_;
    std::string speedBody_;
    mutable std::mutex listMutex_;
    std::string list_;
};

}  // namespace cl::webserver
