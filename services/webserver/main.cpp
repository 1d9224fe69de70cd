// cloakline-webserver: the maker's web server, for tests, demos and self-hosting.
//   cloakline-webserver [--listen ADDR:PORT] [--list FILE] [--files DIR] [--geoip FILE]
//                       [--countries FILE] [--speed-bytes N] [--max-body N] [--port-file FILE]
//   cloakline-webserver keygen KEYFILE        new Ed25519 key; prints the public key (hex)
//   cloakline-webserver sign KEYFILE FILE VERSIONFILE
//                                            writes FILE.sig over the version and the file
// Runs until SIGTERM, SIGINT or SIGHUP; logs one line per request to stderr.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/base/AtomicFile.h"
#include "platform/base/StopSignals.h"
#include "platform/net/Address.h"
#include "services/webserver/Countries.h"
#include "services/webserver/MakerSite.h"
#include "services/webserver/Signing.h"

namespace {

constexpr const char* kUsage =
    "usage: cloakline-webserver [--listen ADDR:PORT] [--list FILE] [--files DIR]\n"
    "                           [--geoip FILE] [--countries FILE] [--speed-bytes N]\n"
    "                           [--max-body N] [--port-file FILE]\n"
    "       cloakline-webserver keygen KEYFILE\n"
    "       cloakline-webserver sign KEYFILE FILE VERSIONFILE\n"
    "\n"
    "PORT 0 takes a free port; --port-file FILE gets the port once the server listens.\n"
    "keygen writes a new Ed25519 secret key to KEYFILE (never over an existing file) and\n"
    "prints its public half (hex) for the clients' UpdatePublicKey setting. sign writes\n"
    "FILE.sig: the signature of the version text VERSIONFILE publishes, a line feed, and\n"
    "FILE's bytes.\n";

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

bool parseSize(const std::string& s, std::size_t& out) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(s);
    return true;
}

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

    std::string listen = "127.0.0.1:8480";
    std::string geoip = cl::webserver::kDefaultGeoIpFile;
    std::string countriesFile;
    std::string portFile;
    cl::webserver::SiteOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return usage();
        const std::string& v = args[++i];
        if (a == "--listen")
            listen = v;
        else if (a == "--list")
            options.listFile = v;
        else if (a == "--files")
            options.filesDir = v;
        else if (a == "--geoip")
            geoip = v;
        else if (a == "--countries")
            countriesFile = v;
        else if (a == "--port-file")
            portFile = v;
        else if (a == "--speed-bytes") {
            if (!parseSize(v, options.speedBytes)) return usage();
        } else if (a == "--max-body") {
            if (!parseSize(v, options.maxBody)) return usage();
        } else
            return usage();
    }
    const auto address = cl::platform::net::parseHostPort(listen);
    if (!address) {
        std::fprintf(stderr, "cloakline-webserver: --listen wants ADDR:PORT, got %s\n",
                     listen.c_str());
        return usage();
    }
    const std::string& host = address->host;

    cl::webserver::Countries countries;
    if (!geoip.empty() && !countries.loadGeoIp(geoip))
        std::fprintf(stderr,
                     "cloakline-webserver: %s: no GeoIP database, countries from "
                     "--countries only\n",
                     geoip.c_str());
    std::string error;
    if (!countriesFile.empty() && !countries.loadOverrides(countriesFile, &error)) {
        std::fprintf(stderr, "cloakline-webserver: %s\n", error.c_str());
        return 1;
    }
    cl::webserver::MakerSite site(options, countries);
    if (!site.regenerate()) {
        std::fprintf(stderr, "cloakline-webserver: %s: cannot read the proxy list\n",
                     options.listFile.c_str());
        return 1;
    }

    // Signals are taken by one thread (sigwait) that stops the server, so no handler runs
    // inside the server's threads.
    const sigset_t stopSignals = cl::platform::blockStopSignals();
    signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    site.install(server);
    const int port = address->port == 0
                         ? server.bind_to_any_port(host)
                         : (server.bind_to_port(host, address->port) ? address->port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "cloakline-webserver: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    // Written whole (renamed into place), so a reader never sees half a number.
    if (!portFile.empty() &&
        !cl::platform::writeFileAtomic(portFile, std::to_string(port) + "\n")) {
        std::fprintf(stderr, "cloakline-webserver: %s: cannot write the port\n", portFile.c_str());
        return 1;
    }
    std::thread stopper([&] {
        cl::platform::waitForStopSignal(stopSignals);
        server.stop();
    });
    std::fprintf(stderr, "cloakline-webserver: listening on %s:%d\n", host.c_str(), port);
    const bool ok = server.listen_after_bind();
    server.stop();
    ::kill(::getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    stopper.join();
    return ok ? 0 : 1;
}
