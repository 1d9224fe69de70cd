#include "tester/DriverLists.h"

#include <algorithm>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"

namespace cl::tester {
namespace {
constexpr std::string_view kBr = "<br />";
constexpr std::string_view kArrow = "->";
constexpr std::string_view kPostMarker = "<supports POST>";

DriverRow notTestedRow(std::string percent, std::string address, std::string details) {
    DriverRow r;
    r[kPercent] = std::move(percent);
    r[kProxyPort] = std::move(address);
    r[kDetails] = std::move(details);
    r[kStatus] = "Not Tested";
    for (int c = kAvailable; c < kColumnCount; ++c)
        r[c] = kNA;
    return r;
}
}  // namespace

std::string appFile(const char* name) {
    return core::RegStringValue(core::settings::kAppPath).Get() + name;
}

std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    const auto text = platform::readFile(path);
    if (!text) return lines;
    std::size_t pos = 0;
    while (pos < text->size()) {
        auto end = text->find('\n', pos);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

bool isVoidLine(std::string_view line) {
    return line.empty() || line == " " || line == "\t";
}

std::vector<std::string> records(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& l : lines)
        if (!isVoidLine(l)) joined += l;
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (auto br = joined.find(kBr); br != std::string::npos; br = joined.find(kBr, pos)) {
        out.push_back(joined.substr(pos, br - pos));
        pos = br + kBr.size();
    }
    return out;
}

bool isNullRecord(std::string_view record) {
    return record.find("null") != std::string_view::npos;
}

std::string markerCut(std::string_view details) {
    const auto marker = details.find(kPostMarker);
    if (marker == std::string_view::npos || marker == 0) return std::string(details);
    const auto lt = details.find('<');
    return std::string(details.substr(0, lt == 0 ? 0 : lt - 1));
}

std::string tagCut(std::string_view text) {
    const auto paren = text.find('(');
    if (paren == std::string_view::npos || paren == 0) return std::string(text);
    return std::string(text.substr(0, paren));
}

std::vector<std::string> countryKeys(const std::vector<std::string>& lines, bool withTagCut) {
    std::vector<std::string> keys;
    for (const auto& rec : records(lines)) {
        if (isNullRecord(rec)) continue;
        const auto arrow = rec.find(kArrow);
        const std::string details =
            arrow == std::string::npos ? std::string() : rec.substr(arrow + kArrow.size());
        std::string key = markerCut(details);
        if (withTagCut) key = tagCut(key);
        if (!key.empty()) keys.push_back(std::move(key));  // an empty key would match everything
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<DriverRow> savedListRows(const std::vector<std::string>& lines) {
    std::vector<DriverRow> rows;
    for (const auto& line : lines) {
        if (isVoidLine(line) || isNullRecord(line)) continue;
        std::string rec = line.substr(0, line.find(kBr));
        const auto arrow = rec.find(kArrow);
        if (arrow == std::string::npos) {
            rows.push_back(notTestedRow("0", rec, ""));
        } else {
            rows.push_back(
                notTestedRow("0", rec.substr(0, arrow), rec.substr(arrow + kArrow.size())));
        }
    }
    return rows;
}

std::vector<DriverRow> ownListRows(const std::vector<std::string>& lines) {
    std::vector<DriverRow> rows;
    for (const auto& line : lines)
        if (!isVoidLine(line)) rows.push_back(notTestedRow("0", line, kNA));
    return rows;
}

std::vector<DriverRow> serverListRows(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& checkedKeys) {
    std::vector<DriverRow> rows;
    const auto recs = records(lines);
    for (const auto& key : checkedKeys) {
        for (const auto& rec : recs) {
            if (isNullRecord(rec) || rec.find(key) == std::string::npos) continue;
            const auto arrow = rec.find(kArrow);
            DriverRow r = arrow == std::string::npos
                              ? notTestedRow("", rec, "")
                              : notTestedRow("", rec.substr(0, arrow), rec.substr(arrow + 2));
            r[kProgress] = "1";
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

std::string savedRecordLine(const DriverRow& row) {
    std::string line = row[kProxyPort] + "->";
    const std::string& d = row[kDetails];
    line += (d.empty() || d == " ") ? std::string(kNA) : d;
    if (row[kSupportsPost] == "Yes") line += " <supports POST>";
    line += "<br />\r\n";
    return line;
}

}  // namespace cl::tester
