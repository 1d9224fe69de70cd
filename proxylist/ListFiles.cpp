// Readers and writers of the list files. Every operation re-reads the file it needs; nothing
// is cached between calls.
#include "proxylist/ListFiles.h"

#include <sys/stat.h>

#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

// Reads the AppPath setting on every call and falls back to the prefix's application folder only
// when it is empty; no separator is added, so the folder must already end with one.
std::string listFilePath(std::string_view fileName) {
    std::string dir = core::RegStringValue(core::settings::kAppPath).Get();
    if (dir.empty()) dir = platform::Prefix::appDir();
    return dir + std::string(fileName);
}

bool listFileExists(std::string_view fileName) {
    // True only for a regular file that stat can reach, so a folder of that name or a missing file
    // reads as absent.
    struct stat st {};
    return ::stat(listFilePath(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Example: "a\r\nb\n" gives "a" and "b", because a final line end leaves start at the size and
    // the loop stops; "a\n\nb" keeps the empty middle line; empty text gives no lines.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        auto line = text.substr(start, end - start);
        // Only one CR before the LF is dropped; a lone CR elsewhere stays in the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> readLines(const std::string& path) {
    const auto text = platform::readFile(path);
    return text ? splitLines(*text) : std::vector<std::string>{};
}

std::string toCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR goes in only before an LF that has none, so "a\nb\r\n" becomes "a\r\nb\r\n" and
        // running it twice changes nothing.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

bool writeListFile(const std::string& path, std::string_view text) {
    return platform::writeFileAtomic(path, text);
}

std::vector<std::string> parseRecordList(std::string_view text) {
    std::string joined;
    for (const auto& line : splitLines(text)) {
        // Exactly "", one blank or one tab are skipped; two blanks still join in.
        if (line.empty() || line == " " || line == "\t") continue;
        joined += line;
    }
    std::vector<std::string> records;
    std::size_t start = 0;
    for (;;) {
        const auto end = joined.find(kRecordEnd, start);
        if (end == std::string::npos) break;
        records.push_back(joined.substr(start, end - start));
        start = end + kRecordEnd.size();
    }
    return records;
}

std::vector<std::string> readRecordList(const std::string& path) {
    const auto text = platform::readFile(path);
    return text ? parseRecordList(*text) : std::vector<std::string>{};
}

std::vector<std::string> usableRecords(std::vector<std::string> records) {
    // Any record holding "null" anywhere is removed, whatever field it sits in.
    std::erase_if(records, [](const std::string& r) { return isVoid(r); });
    return records;
}

bool writeDownloadedList(std::string_view fileName, std::string_view body) {
    // An empty body returns false before the path is built, so the old file stays untouched.
    if (body.empty()) return false;
    return writeListFile(listFilePath(fileName), toCrLf(body));
}

bool mergeAllProxies() {
    std::string all;
    // Proxydriver.txt comes first, then CLWebsite.txt; their lines are joined with no separator
    // and no line end, and a missing file adds nothing.
    for (const char* name : {kProxyDriverFile, kCLWebsiteFile})
        for (const auto& line : readLines(listFilePath(name)))
            all += line;
    return writeListFile(listFilePath(kAllProxiesFile), all);
}

std::string driverListLine(const DriverListRow& row) {
    std::string line = row.proxyPort;
    line += kArrow;
    line +=
        row.details.empty() || row.details == " " ? std::string(kNotAvailableDriver) : row.details;
    // Only the exact text "Yes" adds the marker, after one blank.
    if (row.supportsPost == "Yes") {
        line += ' ';
        line += kPostMarker;
    }
    line += kRecordEnd;
    line += kCrLf;
    return line;
}

bool writeDriverList(const std::vector<DriverListRow>& rows) {
    std::string text;
    for (const auto& row : rows)
        text += driverListLine(row);
    return writeListFile(listFilePath(kProxyDriverFile), text);
}

std::vector<TestedRow> parseMyProxies(std::string_view text) {
    std::vector<TestedRow> rows;
    for (const auto& line : splitLines(text)) {
        // Reading stops at the first empty line, so rows after a blank line are never loaded.
        if (line.empty()) break;
        rows.push_back(
            {normalAddress(line), detailsOf(line), kNotTested, std::string(kNotAvailableTested)});
    }
    return rows;
}

std::vector<TestedRow> readMyProxies() {
    const auto text = platform::readFile(listFilePath(kMyProxiesFile));
    return text ? parseMyProxies(*text) : std::vector<TestedRow>{};
}

std::string myProxiesText(const std::vector<TestedRow>& rows) {
    std::string text;
    for (const auto& row : rows) {
        // Only the address and the country are written, so the times and speeds read back as "Not
        // Tested" and "N/A".
        text += row.address;
        text += kArrow;
        text += row.country;
        text += kCrLf;
    }
    return text;
}

bool writeMyProxies(const std::vector<TestedRow>& rows) {
    return writeListFile(listFilePath(kMyProxiesFile), myProxiesText(rows));
}

bool writeCustomProxy(std::string_view editText) {
    return writeListFile(listFilePath(kCustomProxyFile), editText);
}

}  // namespace cl::proxylist
