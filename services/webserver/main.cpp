// cloakline-webserver: the maker's web server, for tests, demos and self-hosting.
//   cloakline-webserver [--config FILE] [--KEY VALUE]...   (ServerConfig.h names the keys)
//   cloakline-webserver keygen KEYFILE        new Ed25519 key; prints the public key (hex)
//   cloakline-webserver sign KEYFILE FILE VERSIONFILE
//                                            writes FILE.sig over the version and the file
// Runs until SIGTERM, SIGINT or SIGHUP; logs one line per request to stderr (the journal,
// under systemd).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/AtomicFile.h"
#include "platform/base/StopSignals.h"
#include "platform/base/Text.h"
#include "platform/net/Address.h"
#include "services/webserver/BoundedPool.h"
#include "services/webserver/Countries.h"
#include "services/webserver/DeadlineServer.h"
#include "services/webserver/ListKeeper.h"
#include "services/webserver/MakerSite.h"
#include "services/webserver/ServerConfig.h"
#include "services/webserver/Signing.h"
#include "services/webserver/Store.h"

namespace {

constexpr const char* kUsage =
    "usage: cloakline-webserver [--config FILE] [--listen ADDR:PORT] [--source URL]...\n"
    "                           [--list FILE]... [--public-url URL] [--state DIR]\n"
    "                           [--refresh MINUTES] [--concurrency N] [--trusted-proxy ADDR]...\n"
    "                           [--connect-port N] [--max-age MINUTES] [--geoip FILE]\n"
    "                           [--store redis://HOST:PORT] [--countries FILE] [--files DIR]\n"
    "                           [--speed-bytes N] [--max-body N] [--port-file FILE]\n"
    "                           [--connect-timeout SECONDS] [--test-timeout SECONDS]\n"
    "                           [--max-connections N] [--rate-limit N]\n"
    "                           [--request-timeout SECONDS]\n"
    "       cloakline-webserver keygen KEYFILE\n"
    "       cloakline-webserver sign KEYFILE FILE VERSIONFILE\n"
    "\n"
    "Every flag is also a key of the config file (\"key = value\"); flags win.\n"
    "Without --public-url the sources are listed untested. PORT 0 takes a free port;\n"
    "--port-file FILE gets the port once the server listens.\n"
    "keygen writes a new Ed25519 secret key to KEYFILE (never over an existing file) and\n"
    "prints its public half (hex) for the clients' UpdatePublicKey setting. sign writes\n"
    "FILE.sig: the signature of the version text VERSIONFILE publishes, a line feed, and\n"
    "FILE's bytes.\n";

// cpp-httplib listens with a backlog of 5: a burst of new clients would wait for the retries of
// their connects (a second and more). The listening socket of port gets the system's maximum.
void widenBacklog(int port) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == ::dirfd(dir)) continue;
        int listening = 0;
        socklen_t len = sizeof listening;
        sockaddr_storage a{};
        socklen_t alen = sizeof a;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0)
            continue;
        const int bound = a.ss_family == AF_INET
                              ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
        if (bound == port) ::listen(fd, SOMAXCONN);
    }
    ::closedir(dir);
}

// A wrong call: the usage on standard error, exit 2.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Asked for: the usage on standard output, exit 0.
int help() {
    std::fputs(kUsage, stdout);
    return 0;
}

bool isHelp(const std::string& a) {
    return a == "-h" || a == "--help";
}

// A client gets this long for each read and write (and --request-timeout for a whole
// request); a keep-alive connection that long idle and this many requests.
constexpr int kClientTimeoutSeconds = 10;
constexpr int kKeepAliveSeconds = 5;
constexpr int kKeepAliveRequests = 100;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (isHelp(a)) return help();
    if (!args.empty() && args[0] == "keygen") {
        if (args.size() != 2) return usage();
        std::string error;
        const auto pk = cl::webserver::generateKey(args[1], error);
        if (!pk) {
            std::fprintf(stderr, "cloakline-webserver: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", pk->c_str());
        return 0;
    }
    if (!args.empty() && args[0] == "sign") {
        if (args.size() != 4) return usage();
        std::string error;
        if (!cl::webserver::signFile(args[1], args[2], args[3], error)) {
            std::fprintf(stderr, "cloakline-webserver: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    cl::webserver::ServerConfig config;
    const std::string configError = cl::webserver::parseServerArgs(config, args);
    if (!configError.empty()) {
        std::fprintf(stderr, "cloakline-webserver: %s\n", configError.c_str());
        return usage();
    }
    const auto address = cl::platform::net::parseHostPort(config.listen);
    if (!address) {
        std::fprintf(stderr, "cloakline-webserver: --listen wants ADDR:PORT, got %s\n",
                     config.listen.c_str());
        return usage();
    }
    const std::string& host = address->host;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    cl::webserver::Countries countries;
    if (!config.geoip.empty() && !countries.loadGeoIp(config.geoip))
        std::fprintf(stderr,
                     "cloakline-webserver: %s: no GeoIP database, countries from "
                     "--countries only\n",
                     config.geoip.c_str());
    // Beside a MaxMind DB the legacy file answers for the addresses it does not know.
    if (cl::platform::iendsWith(config.geoip, ".mmdb"))
        countries.loadGeoIp(cl::webserver::kDefaultGeoIpFile);
    std::string error;
    if (!config.countries.empty() && !countries.loadOverrides(config.countries, &error)) {
        std::fprintf(stderr, "cloakline-webserver: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<cl::webserver::Store> store;
    if (!config.store.empty())
        store = cl::webserver::makeRedisStore(config.store, error);
    else if (!config.state.empty())
        store = cl::webserver::makeSqliteStore(config.state, error);
    else
        store = cl::webserver::makeMemoryStore();
    if (!store) {
        std::fprintf(stderr, "cloakline-webserver: %s\n", error.c_str());
        return 1;
    }
    cl::webserver::Judge judge(*store);

    // Signals are taken by one thread (sigwait) that stops the servers, so no handler runs
    // inside the servers' threads.
    const sigset_t stopSignals = cl::platform::blockStopSignals();
    signal(SIGPIPE, SIG_IGN);

    // The CONNECT test's far end: a banner on every request, only when proxies are tested.
    const bool testing = !config.publicUrl.empty();
    const std::chrono::seconds requestTimeout(config.requestTimeout);
    cl::webserver::DeadlineServer banner(requestTimeout);
    int connectPort = 0;
    if (testing) {
        banner.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(cl::webserver::kConnectBanner, "text/plain");
        });
        banner.set_read_timeout(10);
        banner.new_task_queue = [] { return new cl::webserver::BoundedPool(8); };
        connectPort =
            config.connectPort == 0
                ? banner.bind_to_any_port(host)
                : (banner.bind_to_port(host, config.connectPort) ? config.connectPort : -1);
        if (connectPort <= 0) {
            std::fprintf(stderr, "cloakline-webserver: cannot listen on %s:%d for CONNECT\n",
                         host.c_str(), config.connectPort);
            return 1;
        }
    }

    cl::webserver::GatherOptions gather;
    gather.publicUrl = config.publicUrl;
    gather.connectPort = connectPort;
    gather.speedBytes = config.speedBytes;
    gather.concurrency = config.concurrency;
    gather.connectTimeout = std::chrono::seconds(config.connectTimeout);
    gather.stepTimeout = std::chrono::seconds(config.testTimeout);

    cl::webserver::MakerSite* sitePtr = nullptr;
    cl::webserver::ListKeeper keeper(config, gather, *store, countries, judge,
                                     [&sitePtr](std::string list) {
                                         if (sitePtr) sitePtr->setList(std::move(list));
                                     });
    cl::webserver::SiteOptions options;
    options.filesDir = config.files;
    options.listFile = keeper.listFile();
    options.speedBytes = config.speedBytes;
    options.maxBody = config.maxBody;
    options.trustedProxies = config.trustedProxies;
    options.rateLimit = config.rateLimit;
    cl::webserver::MakerSite site(options, countries, judge,
                                  [&keeper] { return keeper.request(); });
    sitePtr = &site;
    if (!testing && !keeper.runRound()) {
        std::fprintf(stderr, "cloakline-webserver: cannot read the proxy list\n");
        return 1;
    }
    keeper.publishKept();

    cl::webserver::DeadlineServer server(requestTimeout);
    site.install(server);
    server.set_read_timeout(kClientTimeoutSeconds);
    server.set_write_timeout(kClientTimeoutSeconds);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    const std::size_t workers = static_cast<std::size_t>(config.maxConnections);
    server.new_task_queue = [workers] { return new cl::webserver::BoundedPool(workers); };
    const int port = address->port == 0
                         ? server.bind_to_any_port(host)
                         : (server.bind_to_port(host, address->port) ? address->port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "cloakline-webserver: cannot listen on %s\n", config.listen.c_str());
        return 1;
    }
    widenBacklog(port);
    // Written whole (renamed into place), so a reader never sees half a number.
    if (!config.portFile.empty() &&
        !cl::platform::writeFileAtomic(config.portFile, std::to_string(port) + "\n")) {
        std::fprintf(stderr, "cloakline-webserver: %s: cannot write the port\n",
                     config.portFile.c_str());
        return 1;
    }
    // "http://127.0.0.1:0" in tests and demos: the port just taken.
    if (testing) {
        std::string url = config.publicUrl;
        const auto authority = url.find('/', std::string_view("http://").size());
        const auto end = authority == std::string::npos ? url.size() : authority;
        if (end >= 2 && url.substr(end - 2, 2) == ":0")
            url = url.substr(0, end - 1) + std::to_string(port) + url.substr(end);
        keeper.setPublicUrl(url);
    }
    std::thread stopper([&] {
        cl::platform::waitForStopSignal(stopSignals);
        server.stop();
        banner.stop();
        keeper.stop();
    });
    std::thread bannerThread;
    if (testing) {
        bannerThread = std::thread([&] { banner.listen_after_bind(); });
        std::fprintf(stderr, "cloakline-webserver: CONNECT banner on %s:%d\n", host.c_str(),
                     connectPort);
        keeper.start();
    }
    std::fprintf(stderr, "cloakline-webserver: listening on %s:%d\n", host.c_str(), port);
    const bool ok = server.listen_after_bind();
    server.stop();
    ::kill(::getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    stopper.join();
    if (bannerThread.joinable()) bannerThread.join();
    keeper.stop();
    curl_global_cleanup();
    return ok ? 0 : 1;
}
