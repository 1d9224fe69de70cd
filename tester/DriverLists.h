// The list files as the Proxy Driver reads and writes them: its table fills, the country
// keys of its checklist and the record lines of Proxydriver.txt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tester/DriverTable.h"

namespace cl::tester {

inline constexpr const char* kFullListFile = "FullProxyDriverList.txt";
inline constexpr const char* kSavedListFile = "Proxydriver.txt";
inline constexpr const char* kOwnListFile = "CustomProxy.txt";

// AppPath + name.
std::string appFile(const char* name);
// The lines of a file without their line ends; a missing file has none.
std::vector<std::string> fileLines(const std::string& path);
// A line that adds nothing to a list: empty, one blank or one tab.
bool isVoidLine(std::string_view line);
// The records of a record list: lines joined, split at "<br />", text after the last one
// dropped. Records holding "null" are kept; callers skip them.
std::vector<std::string> records(const std::vector<std::string>& lines);
bool isNullRecord(std::string_view record);
// Country keys: the POST marker cut, then (for the server list) the anonymity tag cut.
std::string markerCut(std::string_view details);
std::string tagCut(std::string_view text);
// Distinct keys of a record list, sorted by bytes; withTagCut for the server list.
std::vector<std::string> countryKeys(const std::vector<std::string>& lines, bool withTagCut);

// Table rows of each fill.
std::vector<DriverRow> savedListRows(const std::vector<std::string>& lines);
std::vector<DriverRow> ownListRows(const std::vector<std::string>& lines);
std::vector<DriverRow> serverListRows(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& checkedKeys);

// One Proxydriver.txt line: address, "->", details ("N / A" when empty or one blank),
// " <supports POST>" when the row says "Yes", "<br />", CR LF.
std::string savedRecordLine(const DriverRow& row);

}  // namespace cl::tester
