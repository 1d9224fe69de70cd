// drive: the Proxy Driver run headless. The table comes from the saved list, the own list
// (--own) or the server list narrowed by countries (--countries); the run shows a progress
// line on stderr, prints the table when done and saves Proxydriver.txt as Save List does.
// Ctrl-C stops the run at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "apps/cli/CliCommand.h"
#include "platform/base/StopSignals.h"
#include "tester/ProxyDriverModel.h"

namespace {

using cl::tester::DriverRow;
using cl::tester::ProxyDriverModel;

// Printed to standard output by --help and also registered as the command's help text.
constexpr const char* kUsage =
    "usage: cloakline-cli drive [--threads N] [--own | --countries KEY...] [--save all|top N]\n"
    "  --threads N      tests at once, 1 to 256 (default: PDThreadNr, else 5)\n"
    "  --own            test the own list (CustomProxy.txt)\n"
    "  --countries KEY  test the server list's records of these country keys ('all': every one)\n"
    "  --save all       save every working proxy to Proxydriver.txt (the default)\n"
    "  --save top N     save the first N rows of the table\n";
// Upper bound for --threads; a thread count outside 1..256 is replaced by 5 further down.
constexpr int kMaxCliThreads = 256;

// The page's messages begin with line feeds; a terminal line does not need them.
std::string line(const std::string& message) {
    std::string s = message;
    // Removes only leading line feeds: for "\n\nDone" find_first_not_of gives 2 and "Done"
    // remains; a message of only line feeds gives npos and leaves the string empty.
    s.erase(0, s.find_first_not_of('\n'));
    return s;
}

// A wrong call: why, the usage, exit code 2.
int bad(const std::string& why) {
    std::fprintf(stderr, "cloakline-cli drive: %s\n%s", why.c_str(), kUsage);
    return 2;
}

void printTable(const std::vector<DriverRow>& rows) {
    using namespace cl::tester;
    // Column order and headers; each column's width is the larger of its header and its longest
    // cell.
    static const std::vector<std::pair<Column, const char*>> cols = {
        {kProxyPort, "Proxy:Port"},
        {kDetails, "Details"},
        {kStatus, "Status"},
        {kAvailable, "Available"},
        {kResponseTime, "Response Time"},
        {kDownloadSpeed, "Download Speed"},
        {kSupportsPost, "Supports Post"}};
    std::vector<std::size_t> width;
    for (const auto& [c, head] : cols) {
        std::size_t w = std::string(head).size();
        for (const auto& r : rows)
            w = std::max(w, r[c].size());
        width.push_back(w);
    }
    auto print = [&](auto cell) {
        std::string out;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            std::string text = cell(i);
            // Every column but the last is padded to its width plus two spaces; trailing spaces
            // are trimmed afterwards, so each line ends at its last text.
            if (i + 1 < cols.size()) text.resize(width[i] + 2, ' ');
            out += text;
        }
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        std::printf("%s\n", out.c_str());
    };
    print([&](std::size_t i) { return std::string(cols[i].second); });
    for (const auto& r : rows)
        print([&](std::size_t i) { return r[cols[i].first]; });
}

int drive(const cl::cli::Args& a) {
    int threads = 0;
    bool own = false;
    std::vector<std::string> countries;
    bool top = false;
    std::uint32_t topN = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& arg = a[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--threads" && i + 1 < a.size()) {
            char* end = nullptr;
            // The whole word must be digits in 1..256: "8x" leaves end at 'x' and is refused.
            const long n = std::strtol(a[++i].c_str(), &end, 10);
            if (*end || n < 1 || n > kMaxCliThreads)
                return bad("--threads takes a number from 1 to 256");
            threads = static_cast<int>(n);
        } else if (arg == "--own") {
            own = true;
        } else if (arg == "--countries") {
            // Takes each following word up to the next one starting with "--", so "--countries US
            // DE --own" collects US and DE.
            while (i + 1 < a.size() && a[i + 1].rfind("--", 0) != 0)
                countries.push_back(a[++i]);
            if (countries.empty()) return bad("--countries needs at least one key");
        } else if (arg == "--save" && i + 1 < a.size()) {
            const std::string mode = a[++i];
            if (mode == "all") {
                top = false;
            } else if (mode == "top" && i + 1 < a.size()) {
                char* end = nullptr;
                const unsigned long n = std::strtoul(a[++i].c_str(), &end, 10);
                // strtoul accepts a leading minus and wraps it, so a '-' first is refused
                // explicitly; a larger count is clamped to fit the 32-bit topN.
                if (*end || a[i].empty() || a[i][0] == '-') return bad("--save top takes a count");
                top = true;
                topN = static_cast<std::uint32_t>(std::min<unsigned long>(n, 0xFFFFFFFFul));
            } else {
                return bad("--save takes 'all' or 'top N'");
            }
        } else {
            return bad("unexpected argument '" + arg + "'");
        }
    }
    if (own && !countries.empty()) return bad("--own and --countries exclude each other");

    // Starts true so the first poll prints a line; the changed hook sets it from the model's
    // threads, and the loop clears it with exchange.
    std::atomic<bool> dirty{true};
    ProxyDriverModel::Hooks hooks;
    hooks.message = [](const std::string& m) { std::printf("%s\n", line(m).c_str()); };
    // Every unsaved-changes question gets the default answer, since no one is there to ask.
    hooks.askUnsaved = [](const std::string&) { return cl::tester::UnsavedAnswer{}; };
    hooks.changed = [&dirty] { dirty = true; };
    ProxyDriverModel model(std::move(hooks));
    model.Create();
    model.setMaxThreads(kMaxCliThreads);
    if (own) {
        model.UseOwnList();
    } else if (!countries.empty()) {
        model.UseOurList();
        const auto list = model.checklist();
        for (const auto& key : countries) {
            bool found = false;
            for (std::size_t e = 0; e < list.size(); ++e) {
                // Entry 0 is the one the key "all" checks; any other key must equal an entry's
                // text exactly, and every entry with that text is checked.
                if (list[e].text == key || (key == "all" && e == 0)) {
                    model.SetChecked(e, true);
                    found = true;
                }
            }
            // An unknown key ends the command with 1 and lists the keys from entry 1 on.
            if (!found) {
                std::string known;
                for (std::size_t e = 1; e < list.size(); ++e)
                    known += " '" + list[e].text + "'";
                std::fprintf(stderr,
                             "cloakline-cli drive: no country key '%s' in the server list; "
                             "keys:%s\n",
                             key.c_str(), known.empty() ? " none" : known.c_str());
                return 1;
            }
        }
        model.CountryChoiceDone();
    }
    if (threads) model.SetThreadCount(threads);
    // Catches a thread count outside 1..256 when --threads was not given.
    if (model.threadCount() < 1 || model.threadCount() > kMaxCliThreads) model.SetThreadCount(5);
    model.SetSaveMode(
        top ? ProxyDriverModel::SaveMode::Top : ProxyDriverModel::SaveMode::AllWorking, topN);

    const std::size_t total = model.rowCount();
    std::fprintf(stderr, "Testing %zu proxies with %d threads\n", total,
                 std::min<int>(model.threadCount(), static_cast<int>(total)));
    // The catcher exists only while the test runs; reset below ends it before the table is
    // printed.
    std::optional<cl::platform::StopSignalCatcher> stopSignals(std::in_place);

    const auto t0 = std::chrono::steady_clock::now();
    model.StartTest();
    auto progress = [&](bool last) {
        std::size_t done = 0, running = 0, working = 0;
        // Rows are counted by status text (running, or tested and failed as done); available rows
        // are counted apart from their status.
        for (const auto& r : model.rows()) {
            if (r[cl::tester::kStatus] == cl::tester::kStatusRunning)
                ++running;
            else if (r[cl::tester::kStatus] == cl::tester::kStatusTested ||
                     r[cl::tester::kStatus] == cl::tester::kStatusFailed)
                ++done;
            if (r[cl::tester::kAvailable] == cl::tester::kTextAvailable) ++working;
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The carriage return rewrites the same terminal line, and the trailing spaces clear what
        // a longer earlier line left behind; the last call ends the line with a newline.
        std::fprintf(stderr, "\r[%zu/%zu] tested, %zu running, %zu available, %.1f s%s", done,
                     total, running, working, s, last ? "\n" : "   ");
        std::fflush(stderr);
    };
    bool interrupted = false;
    // Polls every 250 ms; the first caught stop signal calls StopTest once, and the loop keeps
    // waiting until the model is idle.
    while (!model.WaitIdle(std::chrono::milliseconds(250))) {
        if (stopSignals->caught() && !interrupted) {
            interrupted = true;
            model.StopTest();
        }
        if (dirty.exchange(false)) progress(false);
    }
    progress(true);
    stopSignals.reset();

    printTable(model.rows());
    if (interrupted) {
        std::fprintf(stderr, "Stopped; Proxydriver.txt left as it was.\n");
        // 130 is the shell's code for a process ended by SIGINT (128 + 2); the list is not saved.
        return 130;
    }
    model.SaveList();
    return 0;
}

const cl::cli::CliCommand kDrive(
    "drive", "drive [--threads N] [--own | --countries KEY...] [--save all|top N]", drive, kUsage);

}  // namespace
