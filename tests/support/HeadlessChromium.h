// The command line of a headless Chromium for end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace cl::test {

// Chromium on a user-data folder of the test's own, its own traffic (updates, sync, background
// fetches) off, so the page asked for is all it fetches; extra flags go before the page.
inline std::vector<std::string> headlessChromium(const std::string& userDataDir,
                                                 const std::string& url,
                                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"chromium",
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + userDataDir};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    return args;
}

}  // namespace cl::test
