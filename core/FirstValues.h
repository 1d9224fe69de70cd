// The values a new prefix starts with, so that the first start is useful at once: a filled
// Home page, a Proxy Driver that can run, the Options page showing the port the relay uses,
// help on the pages and the first-run panels. Each is written at the first start in a prefix,
// only when absent; a prefix that already has a value keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Settings.h"

namespace cl::core {

struct FirstValue {
    constexpr FirstValue(settings::Number setting, std::uint32_t value, const char* why)
        : path(setting.path), number(value), reason(why) {}
    constexpr FirstValue(settings::Text setting, const char* value, const char* why)
        : path(setting.path), text(value), reason(why) {}
    const char* path;
    std::uint32_t number = 0;
    const char* text = nullptr;  // set for a text setting
    const char* reason;
};

// clang-format off
inline constexpr FirstValue kFirstValues[] = {
    {settings::kLastMode,          "Manual", "the first start opens the manual Home page, where its first-run panel shows"},
    {settings::kFirstRunPage1,     1,        "the Home page opens on its first-run panel, which says what to do"},
    {settings::kFirstRunPage2,     1,        "the Proxy Driver page opens on its first-run panel"},
    {settings::kShowTooltips,      1,        "a new user gets the pages' help tooltips"},
    {settings::kCLWebsite,         1,        "the maker's list is a source, so the Matching Proxy List fills from the first download"},
    {settings::kProxyDriverCLList, 1,        "the Proxy Driver tests the maker's list until the user imports one"},
    {settings::kPDThreadNr,        5,        "the Proxy Driver's first Start Test runs five tests at once instead of refusing a count of 0"},
    {settings::kLocalPort,         8080,     "the Options page shows the port the relay listens on"},
    {settings::kAutoTimer,         10,       "turning on the automatic change of proxies offers ten minutes (the change itself stays off)"},
    {settings::kSleep,             "60",     "turning on automatic cleaning cleans hourly (the cleaning itself stays off)"},
};
// clang-format on

// The Browsers page's ticks of the browsers that have a profile here (any Mozilla-family
// installation with a profiles.ini; Opera's and Netscape's profile folders).
std::vector<settings::Number> browsersWithProfiles();

// Writes every value of the table that is absent, and ticks the browsers that have a profile
// when their tick is absent.
void writeFirstValues();

}  // namespace cl::core
