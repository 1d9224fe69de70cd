// The web server's settings: a config file of "key = value" lines and command-line flags of the
// same names ("--key value"), the flags read after the file so they win. Keys that may repeat
// (source, trusted-proxy) gather their values from both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/webserver/Countries.h"

namespace cl::webserver {

struct ServerConfig {
    std::string listen = "127.0.0.1:8480";
    // Proxy lists: http(s) URLs fetched on the schedule, or files (--list FILE is one).
    std::vector<std::string> sources;
    // How proxies reach this server, e.g. "http://203.0.113.5"; empty: nothing is tested and
    // the sources are listed as they stand (development and demos).
    std::string publicUrl;
    std::string state;  // folder of the verdicts and sortedproxylist.txt; empty: memory only
    int refreshMinutes = 30;
    int concurrency = 256;  // candidates tested at once
    std::vector<std::string> trustedProxies;
    int connectPort = 443;  // the banner of the CONNECT test; 0 takes a free port
    int maxAgeMinutes = 180;
    std::string geoip = kDefaultGeoIpFile;
    std::string store;  // "" (the state folder) or redis://HOST:PORT
    std::string countries;
    std::string files;
    std::string portFile;
    std::size_t speedBytes = 64 * 1024;
    std::size_t maxBody = 64 * 1024;
    int connectTimeout = 10;  // seconds, each step of a proxy test
    int testTimeout = 30;     // seconds, each step as a whole
    int maxConnections = 64;  // requests served at once; more wait their turn
    int requestTimeout = 20;  // seconds a client has to send a request's head and body
    int rateLimit = 600;      // requests per client address per minute; 0: no limit
};

// Sets one key; "" on success, else why (the value or the key is wrong).
std::string applyOption(ServerConfig& config, std::string_view key, std::string_view value);
// Reads a config file: blank lines and '#' comments skipped, every other line "key = value".
// "" on success, else "FILE:LINE: why".
std::string loadConfigFile(ServerConfig& config, const std::string& path);
// The flags, "--config FILE" first wherever it stands; "" on success, else why.
std::string parseServerArgs(ServerConfig& config, const std::vector<std::string>& args);

}  // namespace cl::webserver
