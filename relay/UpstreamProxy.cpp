/*
 * Builds a Proxy-Authorization "Basic" value by base64-encoding "user:password" three bytes at a
 * time.
 */
#include "relay/UpstreamProxy.h"

#include <algorithm>

namespace cl::relay {

std::string basicCredentials(std::string_view user, std::string_view password) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain(user);
    plain += ':';
    plain += password;
    std::string out = "Basic ";
    for (std::size_t i = 0; i < plain.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, plain.size() - i);
        unsigned v = 0;
        // Packs up to three bytes into a 24-bit v, zero-filling past the end; a last group of two
        // bytes (n=2) gives three digits and one '='.
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(plain[i + k]) : 0u);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += n > 1 ? kDigits[(v >> 6) & 63] : '=';
        out += n > 2 ? kDigits[v & 63] : '=';
    }
    return out;
}

}  // namespace cl::relay
