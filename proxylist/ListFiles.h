// The list files of the application folder: names, paths, and the readers and writers of
// each file's exact content. Files are single-byte text with CR LF line ends and no
// byte-order mark; a missing file reads as empty; every writer replaces its file atomically
// (temporary file, then rename), so a crash never leaves half a list. Read and write errors
// are not reported to the user: readers keep what they read, writers return false.
//
// Use from the list download: writeDownloadedList() for FullProxyDriverList.txt,
// CLWebsite.txt, AllProxies.txt and proxylist.txt; readRecordList() for any record list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cl::proxylist {

inline constexpr const char* kFullProxyDriverListFile = "FullProxyDriverList.txt";
inline constexpr const char* kCLWebsiteFile = "CLWebsite.txt";
inline constexpr const char* kAllProxiesFile = "AllProxies.txt";
inline constexpr const char* kProxyDriverFile = "Proxydriver.txt";
inline constexpr const char* kMyProxiesFile = "MyProxies.txt";
inline constexpr const char* kCustomProxyFile = "CustomProxy.txt";
inline constexpr const char* kProxyListFile = "proxylist.txt";

inline constexpr std::string_view kCrLf = "\r\n";

// AppPath (which ends with a separator) + fileName. When AppPath is not set the prefix's
// app/ folder stands in, so nothing is ever written relative to the working folder.
std::string listFilePath(std::string_view fileName);
bool listFileExists(std::string_view fileName);

// Lines of a text: LF or CR LF ends dropped; a last line without an end is kept.
std::vector<std::string> splitLines(std::string_view text);
// Lines of a file (by full path); a missing or unreadable file has none.
std::vector<std::string> readLines(const std::string& path);
// LF line ends become CR LF (a CR LF already there stays one line end).
std::string toCrLf(std::string_view text);
// Replaces the file atomically with text as given; false on failure (old file untouched).
bool writeListFile(const std::string& path, std::string_view text);

// ---- Record lists ----
// The lines joined with no separator ("", " " and "\t" lines add nothing), split at "<br />";
// text after the last "<br />" is ignored. Every record is returned, void ones included.
std::vector<std::string> parseRecordList(std::string_view text);
std::vector<std::string> readRecordList(const std::string& path);
// The records of a list without the void ones ("null" anywhere).
std::vector<std::string> usableRecords(std::vector<std::string> records);

// ---- Downloaded lists ----
// Writes a downloaded body into the list file fileName with CR LF line ends, only when the
// body is not empty (a failed download keeps the previous file). True when written.
bool writeDownloadedList(std::string_view fileName, std::string_view body);

// ---- AllProxies.txt: the merge of both sources ----
// The lines of Proxydriver.txt joined with no separator, then those of CLWebsite.txt, as one
// text without a line end. A missing input contributes nothing.
bool mergeAllProxies();

// ---- Proxydriver.txt: proxies saved from the Proxy Driver table ----
struct DriverListRow {
    std::string proxyPort;     // "Proxy:Port" cell
    std::string details;       // "Details" cell
    std::string supportsPost;  // "Supports Post" cell
};
// address "->" details (or "N / A" when empty or one blank) [" <supports POST>"] "<br />".
std::string driverListLine(const DriverListRow& row);
bool writeDriverList(const std::vector<DriverListRow>& rows);

// ---- MyProxies.txt: the tested list ----
struct TestedRow {
    std::string address;        // "Proxy IP and Port"
    std::string country;        // "Country"
    std::string responseTime;   // "Response Time"
    std::string downloadSpeed;  // "Download Speed"
    bool operator==(const TestedRow&) const = default;
};
inline constexpr const char* kNotTested = "Not Tested";
// Rows as the Home page loads them: up to the first empty line; address "%s:%d" of host and
// port, country the text after the first "->" (empty without one), "Not Tested", "N/A".
std::vector<TestedRow> parseMyProxies(std::string_view text);
std::vector<TestedRow> readMyProxies();
// One line per row: address "->" country CR LF. Times and speeds are not stored.
std::string myProxiesText(const std::vector<TestedRow>& rows);
bool writeMyProxies(const std::vector<TestedRow>& rows);

// ---- CustomProxy.txt: the import dialog's list, exactly its edit text ----
bool writeCustomProxy(std::string_view editText);

}  // namespace cl::proxylist
