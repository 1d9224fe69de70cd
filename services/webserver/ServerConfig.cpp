/*
 * Turns "key = value" lines from config files and "--key value" flags into a ServerConfig, and
 * reports the first bad setting as a message instead of throwing. applyOption is the one place
 * that maps a key onto a field, and both loadConfigFile and parseServerArgs feed it, so the same
 * keys work in both. parseServerArgs applies every --config file before any other flag, so flags
 * overwrite values from the file and list keys append after the file's entries.
 */
#include "services/webserver/ServerConfig.h"

#include <cstdlib>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"

namespace cl::webserver {
namespace {

// Only plain decimal digits, at most 12 of them, are accepted, so a sign, a space or an exponent
// fails and atoll cannot overflow; for example "-5" and "1e3" are rejected, while "007" reads as
// 7.
bool parseNumber(std::string_view s, long long max, long long& out) {
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoll(std::string(s).c_str());
    return out <= max;
}

// An empty string means success, and out is left untouched on any failure. For example, key
// "refresh" with value "0" gives n 0, below min 1, so the message names the range 1 to 10080.
template <typename T>
std::string number(std::string_view key, std::string_view value, long long min, long long max,
                   T& out) {
    long long n = 0;
    if (!parseNumber(value, max, n) || n < min)
        return std::string(key) + " wants a number from " + std::to_string(min) + " to " +
               std::to_string(max) + ", got \"" + std::string(value) + "\"";
    out = static_cast<T>(n);
    return {};
}

}  // namespace

std::string applyOption(ServerConfig& c, std::string_view key, std::string_view value) {
    const std::string v(value);
    if (key == "listen")
        c.listen = v;
    else if (key == "source" || key == "list")
        c.sources.push_back(v);
    else if (key == "public-url") {
        if (!v.empty() && !platform::istartsWith(v, "http://"))
            return "public-url wants an http:// URL, got \"" + v + "\"";
        c.publicUrl = v;
        while (!c.publicUrl.empty() && c.publicUrl.back() == '/')
            c.publicUrl.pop_back();
    } else if (key == "state")
        c.state = v;
    else if (key == "refresh")
        return number(key, value, 1, 7 * 24 * 60, c.refreshMinutes);
    else if (key == "concurrency")
        return number(key, value, 1, 10000, c.concurrency);
    else if (key == "trusted-proxy")
        c.trustedProxies.push_back(v);
    else if (key == "connect-port")
        return number(key, value, 0, 65535, c.connectPort);
    else if (key == "max-age")
        return number(key, value, 1, 365 * 24 * 60, c.maxAgeMinutes);
    else if (key == "geoip")
        c.geoip = v;
    else if (key == "store") {
        if (!v.empty() && !v.starts_with("redis://"))
            return "store wants redis://HOST:PORT, got \"" + v + "\"";
        c.store = v;
    } else if (key == "countries")
        c.countries = v;
    else if (key == "files")
        c.files = v;
    else if (key == "port-file")
        c.portFile = v;
    else if (key == "speed-bytes")
        return number(key, value, 0, 1ll << 30, c.speedBytes);
    else if (key == "max-body")
        return number(key, value, 0, 1ll << 30, c.maxBody);
    else if (key == "connect-timeout")
        return number(key, value, 1, 600, c.connectTimeout);
    else if (key == "test-timeout")
        return number(key, value, 1, 3600, c.testTimeout);
    else if (key == "max-connections")
        return number(key, value, 1, 10000, c.maxConnections);
    else if (key == "request-timeout")
        return number(key, value, 1, 3600, c.requestTimeout);
    else if (key == "rate-limit")
        return number(key, value, 0, 1000000, c.rateLimit);
    else
        return "unknown setting \"" + std::string(key) + "\"";
    return {};
}

std::string loadConfigFile(ServerConfig& c, const std::string& path) {
    const auto text = platform::readFile(path);
    if (!text) return path + ": cannot read the file";
    int lineNo = 0;
    for (const auto& raw : platform::split(*text, '\n')) {
        ++lineNo;
        const std::string line = platform::trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        if (eq == std::string::npos) return where + "expected \"key = value\"";
        const std::string error =
            applyOption(c, platform::trim(line.substr(0, eq)), platform::trim(line.substr(eq + 1)));
        if (!error.empty()) return where + error;
    }
    return {};
}

// The first pass checks every position and loads each --config file in order. The second pass
// walks flag/value pairs and skips the --config pairs already handled. A bare "--" is an
// unexpected argument, and a last flag with no value fails with "wants a value".
std::string parseServerArgs(ServerConfig& c, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config") {
            const std::string error = loadConfigFile(c, args[i + 1]);
            if (!error.empty()) return error;
        }
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& a = args[i];
        if (!a.starts_with("--") || a.size() < 3) return "unexpected argument \"" + a + "\"";
        if (i + 1 >= args.size()) return a + " wants a value";
        if (a == "--config") continue;
        const std::string error = applyOption(c, a.substr(2), args[i + 1]);
        if (!error.empty()) return error;
    }
    return {};
}

}  // namespace cl::webserver
