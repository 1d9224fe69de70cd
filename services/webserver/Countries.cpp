/*
 * Maps an address to a country name from up to three sources: an overrides file of IPv4 networks,
 * a MaxMind DB and a database of the GeoIP library. The loaders build their new state outside the
 * mutex and swap it in under the lock, and countryOf holds that lock through the whole lookup, so
 * reloads can run while lookups go on. For IPv4 the most specific override wins, then the MaxMind
 * DB, then GeoIP; other address literals go only to the MaxMind DB.
 */
#include "services/webserver/Countries.h"

#include <GeoIP.h>
#include <arpa/inet.h>
#include <maxminddb.h>

#include <cstdlib>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "platform/net/Address.h"

namespace cl::webserver {
namespace {

bool parseIpv4(std::string_view text, std::uint32_t& out) {
    const auto a = platform::net::ipv4Literal(text);
    if (!a) return false;
    // Host byte order, so masks and prefix comparisons work on the numeric value.
    out = ntohl(a->s_addr);
    return true;
}

}  // namespace

Countries::Countries() = default;

namespace {

void closeMmdb(void* db) {
    if (!db) return;
    // MMDB_close releases the database's mapping; the struct itself came from new in loadGeoIp and
    // is freed here.
    MMDB_close(static_cast<MMDB_s*>(db));
    delete static_cast<MMDB_s*>(db);
}

// The English name of the country of an address in a MaxMind DB: the country where the
// address is used, else the one where its block is registered.
std::string mmdbCountry(MMDB_s* db, const std::string& address) {
    int gaiError = 0, mmdbError = 0;
    MMDB_lookup_result_s r = MMDB_lookup_string(db, address.c_str(), &gaiError, &mmdbError);
    // gaiError reports a failure to parse the address text; either error or a missing entry gives
    // "".
    if (gaiError != 0 || mmdbError != MMDB_SUCCESS || !r.found_entry) return {};
    for (const char* where : {"country", "registered_country"}) {
        MMDB_entry_data_s data;
        if (MMDB_get_value(&r.entry, &data, where, "names", "en", nullptr) == MMDB_SUCCESS &&
            data.has_data && data.type == MMDB_DATA_TYPE_UTF8_STRING)
            return std::string(data.utf8_string, data.data_size);
    }
    return {};
}

}  // namespace

Countries::~Countries() {
    if (geoip_) GeoIP_delete(static_cast<GeoIP*>(geoip_));
    closeMmdb(mmdb_);
}

bool Countries::loadGeoIp(const std::string& path) {
    // The suffix alone, in any case, picks the format; each format has its own slot, so both can
    // be loaded at once, and a failed open keeps the one already loaded.
    if (platform::iendsWith(path, ".mmdb")) {
        auto* db = new MMDB_s{};
        if (MMDB_open(path.c_str(), MMDB_MODE_MMAP, db) != MMDB_SUCCESS) {
            delete db;
            return false;
        }
        std::lock_guard lock(mutex_);
        closeMmdb(mmdb_);
        mmdb_ = db;
        return true;
    }
    GeoIP* g = GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (!g) return false;
    std::lock_guard lock(mutex_);
    if (geoip_) GeoIP_delete(static_cast<GeoIP*>(geoip_));
    geoip_ = g;
    return true;
}

bool Countries::loadOverrides(const std::string& path, std::string* error) {
    const auto text = platform::readFile(path);
    if (!text) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::vector<Override> list;
    int lineNo = 0;
    for (std::string line : platform::split(*text, '\n')) {
        ++lineNo;
        line = platform::trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto blank = line.find_first_of(" \t");
        const std::string addr = line.substr(0, blank);
        const std::string country =
            blank == std::string::npos ? std::string() : platform::trim(line.substr(blank));
        const auto slash = addr.find('/');
        // An address without a prefix length is a single host, /32.
        int bits = 32;
        if (slash != std::string::npos) {
            const std::string b = addr.substr(slash + 1);
            bits =
                b.empty() || b.size() > 2 || b.find_first_not_of("0123456789") != std::string::npos
                    ? -1
                    : std::atoi(b.c_str());
        }
        std::uint32_t net = 0;
        // The first bad line fails the whole file and the overrides already loaded stay in use.
        if (country.empty() || bits < 0 || bits > 32 || !parseIpv4(addr.substr(0, slash), net)) {
            if (error)
                *error = path + ":" + std::to_string(lineNo) + ": expected ADDRESS[/BITS] COUNTRY";
            return false;
        }
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        list.push_back({net & mask, mask, country});
    }
    std::lock_guard lock(mutex_);
    overrides_ = std::move(list);
    return true;
}

std::string Countries::countryOf(std::string_view address) const {
    std::uint32_t a = 0;
    if (!parseIpv4(address, a)) {
        std::lock_guard lock(mutex_);
        const bool v6 = platform::net::isAddressLiteral(address);
        return mmdb_ && v6 ? mmdbCountry(static_cast<MMDB_s*>(mmdb_), std::string(address))
                           : std::string();
    }
    std::lock_guard lock(mutex_);
    // The most specific override wins.
    const Override* best = nullptr;
    for (const auto& o : overrides_)
        if ((a & o.mask) == o.net && (!best || o.mask > best->mask)) best = &o;
    if (best) return best->country;
    if (mmdb_) {
        const std::string name = mmdbCountry(static_cast<MMDB_s*>(mmdb_), std::string(address));
        // An empty answer falls through to GeoIP only when a GeoIP database is loaded.
        if (!name.empty() || !geoip_) return name;
    }
    if (!geoip_) return {};
    const char* name = GeoIP_country_name_by_ipnum(static_cast<GeoIP*>(geoip_), a);
    return name ? name : std::string();
}

}  // namespace cl::webserver
