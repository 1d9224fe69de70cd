#include "relay/ResponseFilter.h"

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "relay/TagFilter.h"

namespace cl::relay {

std::size_t ResponseFilter(char* chunk, std::size_t length) {
    if (length == 0) return 0;
    // An unchanged registry answers these from the thread's cache without any SQL.
    const bool scripts = core::RegDwordValue(core::settings::kEnableJS).Get() == 1;
    const bool objects = core::RegDwordValue(core::settings::kEnableActiveX).Get() == 1;
    filterTags(chunk, length, scripts, objects);
    return length;
}

bool ResponseFilterActive() {
    return core::RegDwordValue(core::settings::kEnableJS).Get() == 1 ||
           core::RegDwordValue(core::settings::kEnableActiveX).Get() == 1;
}

}  // namespace cl::relay
