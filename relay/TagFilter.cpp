#include "relay/TagFilter.h"

#include <cstring>
#include <string_view>

namespace cl::relay {
namespace {

struct Replacement {
    std::string_view found;  // lower case; matched ignoring case
    std::string_view by;     // same length
    bool scripts;            // which switch enables it
};

constexpr Replacement kTable[] = {
    {"<script", "<noscri", true},
    {"</script>", "</noscri>", true},
    {"<object", "<noobj ", false},
    {"</object>", "</noobj> ", false},
};
static_assert([] {
    for (const Replacement& r : kTable)
        if (r.found.size() != r.by.size()) return false;
    return true;
}());

bool matchesLower(const char* p, std::string_view lower) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::size_t filterTags(char* data, std::size_t size, bool blockScripts, bool blockObjects) {
    if (!blockScripts && !blockObjects) return 0;
    if (const void* nul = std::memchr(data, '\0', size))
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
    // Every searched text starts with '<' and holds no other, so one left-to-right pass over
    // the '<' finds the same occurrences as a pass per row of the table.
    std::size_t replaced = 0;
    char* p = data;
    char* const end = data + size;
    while (p < end) {
        p = static_cast<char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!p) break;
        const std::size_t left = static_cast<std::size_t>(end - p);
        for (const Replacement& r : kTable) {
            if (r.scripts ? !blockScripts : !blockObjects) continue;
            if (left >= r.found.size() && matchesLower(p, r.found)) {
                std::memcpy(p, r.by.data(), r.by.size());
                ++replaced;
                break;
            }
        }
        ++p;
    }
    return replaced;
}

}  // namespace cl::relay
