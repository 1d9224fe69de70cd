#include "browsercfg/SavedPrefs.h"

#include "platform/registry/Registry.h"

namespace cl::browsercfg::savedprefs {

namespace {

using platform::Hive;
using platform::Registry;

std::string keyOf(std::string_view browser) {
    return std::string(kKey) + "\\" + std::string(browser);
}

}  // namespace

std::optional<std::string> load(std::string_view browser, const std::string& file) {
    const auto v = Registry::queryValue(Hive::CurrentUser, keyOf(browser), file);
    if (!v || v->type != platform::kRegBinary) return std::nullopt;
    return v->data;
}

bool save(std::string_view browser, const std::string& file, std::string_view record) {
    return Registry::setValue(Hive::CurrentUser, keyOf(browser), file, platform::kRegBinary,
                              record);
}

bool forget(std::string_view browser, const std::string& file) {
    const std::string key = keyOf(browser);
    if (!Registry::deleteValue(Hive::CurrentUser, key, file)) return false;
    if (Registry::enumValues(Hive::CurrentUser, key).empty())
        Registry::deleteTree(Hive::CurrentUser, key);
    return true;
}

std::vector<std::string> files(std::string_view browser) {
    std::vector<std::string> out;
    for (auto& [name, value] : Registry::enumValues(Hive::CurrentUser, keyOf(browser)))
        if (value.type == platform::kRegBinary) out.push_back(name);
    return out;
}

}  // namespace cl::browsercfg::savedprefs
