// lists refresh / lists update: the proxy list download from the maker's web server (setting
// ServerHost), as the manual Home page's creation and the Options page's Update run it.
#include <cstdio>
#include <string>

#include "apps/cli/CliCommand.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ListFiles.h"

namespace {

using namespace cl::proxylist;

// Re-reads the file from disk and counts its usable records, so the figure reflects what the
// download wrote.
std::size_t proxiesIn(const char* file) {
    return usableRecords(readRecordList(listFilePath(file))).size();
}

int listsRefresh(const cl::cli::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: cloakline-cli lists refresh\n");
        return 2;
    }
    // first reports the Proxy Driver list's download and second the website list's; the combined
    // list is printed when either succeeded.
    const RefreshResult r = listRefresh();
    if (r.first)
        std::printf("%s: %zu proxies\n", kFullProxyDriverListFile,
                    proxiesIn(kFullProxyDriverListFile));
    if (r.second) std::printf("%s: %zu proxies\n", kCLWebsiteFile, proxiesIn(kCLWebsiteFile));
    if (r.first || r.second)
        std::printf("%s: %zu proxies\n", kAllProxiesFile, proxiesIn(kAllProxiesFile));
    // Exit 1 when either download failed, even though the other one wrote its file.
    if (!r.first || !r.second) {
        std::fprintf(stderr, "Cannot connect to server: %s\n",
                     r.first || r.second ? "one of the two downloads failed, its file is unchanged"
                                         : "the lists are unchanged");
        return 1;
    }
    return 0;
}

int listsUpdate(const cl::cli::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: cloakline-cli lists update\n");
        return 2;
    }
    RegenerationWorker worker;
    std::string why;
    // Percentages go to standard error, so standard output holds only the result lines.
    const bool written = manualUpdate(
        worker, [](int percent) { std::fprintf(stderr, "%d%%\n", percent); }, nullptr, &why);
    // Without this join, the regeneration request could still be running when the process ends.
    worker.join();  // the regeneration request ends before the process does
    if (written) std::printf("%s: %zu proxies\n", kProxyListFile, proxiesIn(kProxyListFile));
    // The updated notice is printed whether or not the list was written; a failure adds its reason
    // on standard error.
    std::printf("%s\n", kProxyListUpdated);
    if (!written) {
        std::fprintf(stderr, "Cannot connect to server: %s; %s is unchanged\n", why.c_str(),
                     kProxyListFile);
        return 1;
    }
    return 0;
}

const cl::cli::CliCommand kRefresh("lists refresh", "lists refresh", listsRefresh);
const cl::cli::CliCommand kUpdate("lists update", "lists update", listsUpdate);

}  // namespace
