// Address-to-country names for the maker's web server: an overrides file first (private and
// loopback addresses in tests and demos), then the country database: a MaxMind DB (.mmdb,
// through libmaxminddb), or the legacy GeoIP.dat.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cl::webserver {

inline constexpr const char* kDefaultGeoIpFile = "/usr/share/GeoIP/GeoIP.dat";
inline constexpr const char* kUnknownCountry = "Unknown";

class Countries {
  public:
    Countries();
    ~Countries();
    Countries(const Countries&) = delete;
    Countries& operator=(const Countries&) = delete;

    // A file whose name ends in ".mmdb" is read as a MaxMind DB, any other as a legacy GeoIP
    // file. False when it cannot be opened (lookups then use the overrides only).
    bool loadGeoIp(const std::string& path);
    // One override per line: "ADDRESS[/BITS] Country name"; blank lines and lines starting
    // with '#' are skipped. False when the file cannot be read or a line is malformed.
    bool loadOverrides(const std::string& path, std::string* error = nullptr);
    // The country name (in English) of an address, or "" when nobody knows it.
    std::string countryOf(std::string_view address) const;

  private:
    struct Override {
        std::uint32_t net;  // host byte order
        std::uint32_t mask;
        std::string country;
    };
    std::vector<Override> overrides_;
    void* geoip_ = nullptr;  // GeoIP*
    void* mmdb_ = nullptr;   // MMDB_s*
    mutable std::mutex mutex_;
};

}  // namespace cl::webserver
