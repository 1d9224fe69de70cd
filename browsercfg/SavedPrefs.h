// The user's own values of the browser preferences that Cloakline sets while protection is on,
// kept from the first change until they are given back. Each record belongs to one file of
// one browser, in the registry (current-user hive, kKey\<browser>, a value named by the file's
// path), so it outlives the browser rewriting its file and a crash of the writer: the next
// give-back still finds it. A second change while a record exists keeps the first record, so
// Cloakline's own value is never taken for the user's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::browsercfg::savedprefs {

inline constexpr const char* kKey = "Software\\Cloakline\\BrowserPrefs";

// The record kept for the file; nullopt when there is none.
std::optional<std::string> load(std::string_view browser, const std::string& file);
bool save(std::string_view browser, const std::string& file, std::string_view record);
bool forget(std::string_view browser, const std::string& file);
// The files of the browser that have a record.
std::vector<std::string> files(std::string_view browser);

}  // namespace cl::browsercfg::savedprefs
