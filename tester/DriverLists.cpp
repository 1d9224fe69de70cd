/*
 * Turns list-file lines and records into Proxy Driver table rows, each starting as "Not Tested"
 * with the test columns at kNA, and gathers the checklist's country keys. Saved lines are cut at
 * the record end before their address and details are taken. Own-list lines become addresses as
 * they stand. Server-list rows come grouped by checked key and carry a progress of "1".
 * savedRecordLine writes a row's address, details and POST column back as one line.
 */
#include "tester/DriverLists.h"

#include <algorithm>

#include "proxylist/ProxyRecord.h"

namespace cl::tester {
namespace pl = proxylist;
namespace {

DriverRow notTestedRow(std::string percent, std::string address, std::string details) {
    DriverRow r;
    r[kPercent] = std::move(percent);
    r[kProxyPort] = std::move(address);
    r[kDetails] = std::move(details);
    r[kStatus] = "Not Tested";
    // Every column from kAvailable to the end starts as kNA, whatever the fill.
    for (int c = kAvailable; c < kColumnCount; ++c)
        r[c] = kNA;
    return r;
}

bool isBlankLine(const std::string& line) {
    // Only an empty line, one space or one tab counts as blank, so a line of two spaces becomes a
    // row in ownListRows.
    return line.empty() || line == " " || line == "\t";
}

}  // namespace

std::vector<std::string> countryKeys(const std::vector<std::string>& records, bool withTagCut) {
    std::vector<std::string> keys;
    for (const auto& rec : records) {
        if (pl::isVoid(rec)) continue;
        std::string key = pl::markerCut(pl::detailsOf(rec));
        if (withTagCut) key = pl::tagCut(key);
        if (!key.empty()) keys.push_back(std::move(key));  // an empty key would match everything
    }
    // Sorting lets unique drop every repeat: "US", "DE", "US" gives "DE", "US".
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Each line one record, "<br />" and what follows it dropped.
std::vector<DriverRow> savedListRows(const std::vector<std::string>& lines) {
    std::vector<DriverRow> rows;
    for (const auto& line : lines) {
        if (isBlankLine(line) || pl::isVoid(line)) continue;
        // When no record end is found, find gives npos and substr keeps the whole line.
        const std::string rec = line.substr(0, line.find(pl::kRecordEnd));
        rows.push_back(notTestedRow("0", pl::addressOf(rec), pl::detailsOf(rec)));
    }
    return rows;
}

// Every line one address, however many lines there are.
std::vector<DriverRow> ownListRows(const std::vector<std::string>& lines) {
    std::vector<DriverRow> rows;
    for (const auto& line : lines)
        if (!isBlankLine(line)) rows.push_back(notTestedRow("0", line, kNA));
    return rows;
}

// In checklist order; a record matching two keys is listed twice.
std::vector<DriverRow> serverListRows(const std::vector<std::string>& records,
                                      const std::vector<std::string>& checkedKeys) {
    std::vector<DriverRow> rows;
    for (const auto& key : checkedKeys) {
        for (const auto& rec : records) {
            // The key is matched anywhere in the record text, so it can also match inside the
            // address.
            if (pl::isVoid(rec) || rec.find(key) == std::string::npos) continue;
            DriverRow r = notTestedRow("", pl::addressOf(rec), pl::detailsOf(rec));
            r[kProgress] = "1";
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

std::string savedRecordLine(const DriverRow& row) {
    return pl::driverListLine({row[kProxyPort], row[kDetails], row[kSupportsPost]});
}

}  // namespace cl::tester
