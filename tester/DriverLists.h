// The list files as the Proxy Driver fills its table from them: the saved list, the own
// list and the server list by countries, and the country keys of its checklist. The record
// and file rules themselves are proxylist's.
#pragma once

#include <string>
#include <vector>

#include "proxylist/ListFiles.h"
#include "tester/DriverTable.h"

namespace cl::tester {

using proxylist::kCustomProxyFile;
using proxylist::kFullProxyDriverListFile;
using proxylist::kProxyDriverFile;

// Distinct keys of a record list's usable records, sorted by bytes: the POST marker cut,
// then for the server list (withTagCut) the anonymity tag cut.
std::vector<std::string> countryKeys(const std::vector<std::string>& records, bool withTagCut);

// Table rows of each fill.
std::vector<DriverRow> savedListRows(const std::vector<std::string>& lines);
std::vector<DriverRow> ownListRows(const std::vector<std::string>& lines);
std::vector<DriverRow> serverListRows(const std::vector<std::string>& records,
                                      const std::vector<std::string>& checkedKeys);

// One Proxydriver.txt line of a row.
std::string savedRecordLine(const DriverRow& row);

}  // namespace cl::tester
