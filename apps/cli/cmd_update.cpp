// update: the Tunewright update without the dialog. "--check" only compares the versions;
// otherwise an offered update is downloaded, checked against its signature and installed,
// with a progress line. Ctrl-C cancels and puts the previous program back.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "apps/cli/CliCommand.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/StopSignals.h"
#include "update/UpdateModel.h"
#include "update/UpdateTexts.h"

namespace {

std::string progressLine(const cl::update::UpdateState& s) {
    const auto& f = s.figures;
    std::string line = f.displayName + " ";
    if (!f.percent.empty()) line += f.percent + "% ";
    line += f.receivedKb + " KB";
    if (!f.percent.empty()) line += " of " + f.expectedKb + " KB";
    line += ", " + f.rate + " KB/s";
    return line;
}

int update(const cl::cli::Args& args) {
    bool checkOnly = false;
    for (const auto& a : args) {
        if (a == "--check") {
            checkOnly = true;
        } else {
            std::fprintf(stderr, "usage: cloakline-cli update [--check]\n");
            return 2;
        }
    }
    using cl::update::UpdateModel;
    UpdateModel model;
    model.open();
    auto s = model.state();
    std::printf("%s\n", s.status.c_str());
    if (!s.downloadVisible) return s.status == cl::update::kUpToDate ? 0 : 1;
    if (checkOnly) return 0;

    const cl::platform::StopSignalCatcher stopSignals;

    const bool tty = ::isatty(STDERR_FILENO);
    std::string shown;
    std::string shownPercent;
    model.pressDownload();
    // On a terminal the line is redrawn; in a log, one line per percent.
    auto show = [&](const cl::update::UpdateState& st) {
        if (st.figures.displayName.empty()) return;
        const std::string line = progressLine(st);
        if (tty && line != shown)
            std::fprintf(stderr, "\r%s\033[K", line.c_str());
        else if (!tty && (shown.empty() || st.figures.percent != shownPercent))
            std::fprintf(stderr, "%s\n", line.c_str());
        shown = line;
        shownPercent = st.figures.percent;
    };
    for (;;) {
        const bool ended = model.waitForWorker(std::chrono::milliseconds(100));
        show(model.state());
        if (ended) break;
        if (stopSignals.caught()) {
            model.pressDownload();  // cancel: the worker ends at its next chunk
            model.waitForWorker(std::chrono::seconds(30));
            break;
        }
    }
    if (tty && !shown.empty()) std::fprintf(stderr, "\n");
    s = model.state();
    const bool complete = s.status == cl::update::kDownloadComplete;
    std::printf("%s\n", stopSignals.caught() && !complete ? "Cancelled." : s.status.c_str());
    model.close();  // keeps a completed download, else restores the previous program
    if (complete)
        std::printf("TunewrightVer is now %s\n",
                    cl::core::RegStringValue(cl::core::settings::kTunewrightVer).Get().c_str());
    return complete ? 0 : 1;
}

const cl::cli::CliCommand kUpdate("update", "update [--check]", update);

}  // namespace
