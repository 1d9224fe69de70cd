// The maker's web site: every page Cloakline asks for, installed on a cpp-httplib server.
//   /services/cl/proxy/sortedproxylist.txt   the proxy list (record list)
//   /services/cl/proxy/proxygenerator.asp    rebuilds that list from the source file
//   /services/whatismyip/wip.php             speed page (fixed-size body) and proxy judge
//   /services/whatismyip/wip2.php?ip=HOST    "HOST:DETAILS:ANONYMITY" for a proxy's host
//   /services/cl/proxy/testpost.asp          form echo for the POST test
//   /services/whatismyip/wipcl7.asp          the caller's address, bare
//   /services/whatismyip/whatismyip.asp      the caller's address, as a page
//   /services/cl/settings/{tunewrightver.txt,Tunewright.exe,Tunewright.exe.sig}   from --files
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
