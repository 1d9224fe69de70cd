// lists show / tested / import / rotate: the Home page's list logic without a window. The
// models are the desktop program's; here the test window and the relay are absent, so these
// commands never test a proxy, and a rotation only writes the new ProxyName.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/cli/CliCommand.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "proxylist/ImportModel.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxySourcesModel.h"
#include "proxylist/TestedProxiesModel.h"

namespace {

using namespace cl::proxylist;

// Sends the models' messages to standard error, trimmed.
struct PrintMessages : MessageSink {
    void showMessage(const std::string& text) override {
        std::fprintf(stderr, "%s\n", cl::platform::trim(text).c_str());
    }
};

// No test window and no relay in this process.
struct NoTester : ProxyTester {
    // Returns 0 and false without opening a window or testing anything.
    int runTestWindow(const std::string&) override { return 0; }
    bool startRetestAll(TestedList&) override { return false; }
};
// Both calls do nothing, so the models' requests reach no relay from this process.
struct NoControl : ProtectionControl {
    void reapply() override {}
    void setUpstream(const std::string&) override {}
};
// Starts no timer, so a rotation happens only when rotationStep is called directly.
struct NoTimer : RotationTimer {
    void start(std::chrono::milliseconds) override {}
    void stop() override {}
};

int listsShow(const cl::cli::Args& args) {
    // Each flag sets one view option; --country may repeat, and each key must match a checklist
    // entry.
    bool web = false, driver = false, anon = false, high = false, post = false;
    std::vector<std::string> countries;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--website")
            web = true;
        else if (a == "--driver")
            driver = true;
        else if (a == "--anonymous")
            anon = true;
        else if (a == "--high")
            high = true;
        else if (a == "--post")
            post = true;
        else if (a == "--country" && i + 1 < args.size())
            countries.push_back(args[++i]);
        else {
            return cl::cli::usageError("lists show", "unknown option '" + a + "'");
        }
    }
    PrintMessages messages;
    NoTester tester;
    NoControl control;
    TestedList tested;
    MatchingProxyList matching;
    ProxySourcesModel model(messages, tester, control, tested, matching);
    // Either source flag sets both useWebsite and useDriver, so a source left out is off for this
    // view; without either flag, startup builds the view instead.
    if (web || driver) {
        // The sources given replace the stored ones for this view only.
        model.useWebsite = web;
        model.useDriver = driver;
        model.fill();
    } else {
        model.startup();
    }
    // The three filters are set together, so naming one turns the other two off for this view.
    if (anon || high || post) {
        model.anonymous = anon;
        model.highAnonymous = high;
        model.post = post;
        model.filteredRebuild(anon, high, post);
    }
    if (!countries.empty()) {
        auto& list = model.checklist();
        // Entry 0 is unchecked first, then only the named entries are checked; a key matches by
        // exact text or after trimming both sides, so " US" matches "US".
        list.setChecked(0, false);
        for (const auto& wanted : countries) {
            bool found = false;
            for (std::size_t i = 1; i < list.size(); ++i) {
                const auto& text = list.entries()[i].text;
                if (text == wanted || cl::platform::trim(text) == cl::platform::trim(wanted)) {
                    list.setChecked(i, true);
                    found = true;
                }
            }
            // A key with no match ends the command with 1 before the view is rebuilt.
            if (!found) {
                std::fprintf(stderr, "lists show: no country '%s' in the checklist\n",
                             wanted.c_str());
                return 1;
            }
        }
        model.countryRebuild();
    }

    std::printf("Matching Proxy List:\n");
    for (const auto& e : matching.entries())
        std::printf("%s\n", e.c_str());
    const auto& list = model.checklist();
    // Each entry prints as "[x] TEXT" when checked and "[ ] TEXT" when not; the heading adds ",
    // disabled" when the checklist is disabled.
    std::printf("\nCountry (%s)%s:\n", list.caption().c_str(), list.enabled() ? "" : ", disabled");
    for (const auto& e : list.entries())
        std::printf("[%c] %s\n", e.checked ? 'x' : ' ', e.text.c_str());
    return 0;
}

int listsTested(const cl::cli::Args& args) {
    if (!args.empty()) {
        return cl::cli::usageError("lists tested", "takes no arguments");
    }
    TestedList list;
    list.load();
    // Tab-separated: the four column headers, then for each row its address, country, response
    // time and download speed.
    std::printf("%s\t%s\t%s\t%s\n", kTestedColumns[0].header, kTestedColumns[1].header,
                kTestedColumns[2].header, kTestedColumns[3].header);
    for (const auto& r : list.rows())
        std::printf("%s\t%s\t%s\t%s\n", r.address.c_str(), r.country.c_str(),
                    r.responseTime.c_str(), r.downloadSpeed.c_str());
    return 0;
}

int listsImport(const cl::cli::Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: cloakline-cli lists import FILE\n");
        return 2;
    }
    const auto text = cl::platform::readFile(args[0]);
    if (!text) {
        std::fprintf(stderr, "lists import: cannot read %s\n", args[0].c_str());
        return 1;
    }
    ImportModel dialog;
    // The text is saved through ImportModel::save, and the count below comes from editText after
    // that call, so it counts the lines as the model left them.
    dialog.editText = *text;
    const bool written = dialog.save();
    const auto lines = splitLines(dialog.editText);
    // The notice, if there is one, is printed even when the write fails.
    if (!dialog.notice.empty()) std::fprintf(stderr, "lists import: %s\n", dialog.notice.c_str());
    if (!written) {
        std::fprintf(stderr, "lists import: cannot write %s\n",
                     listFilePath(kCustomProxyFile).c_str());
        return 1;
    }
    std::printf("%zu proxies saved to %s; the Proxy Driver uses this list now\n", lines.size(),
                listFilePath(kCustomProxyFile).c_str());
    return 0;
}

int listsRotate(const cl::cli::Args& args) {
    if (!args.empty()) {
        return cl::cli::usageError("lists rotate", "takes no arguments");
    }
    PrintMessages messages;
    NoTester tester;
    NoControl control;
    NoTimer timer;
    TestedList list;
    MatchingProxyList matching;
    // The model is built over the list before the list is loaded; then one rotation step runs.
    TestedProxiesModel model(messages, tester, control, timer, list, matching);
    list.load();
    const auto r = model.rotationStep();
    using R = TestedProxiesModel::Rotation;
    // Exit 0 only when the step switched proxies; Removed, ProtectionOff, NotInList and any other
    // kind give 1.
    switch (r.kind) {
        case R::Switched:
            std::printf("Proxy in use: %s\n", r.candidate.c_str());
            return 0;
        case R::Removed:
            std::printf("%s did not answer: removed from the tested list; the proxy in use stays\n",
                        r.candidate.c_str());
            return 1;
        case R::ProtectionOff:
            std::printf("Protection is off (UseProxy is not 1): no rotation\n");
            return 1;
        case R::NotInList:
        default: {
            // Reads the current ProxyName to name it in the message; an empty value prints as
            // "none".
            const auto name = cl::core::RegStringValue(cl::core::settings::kProxyName).Get();
            std::printf("The proxy in use (%s) is not in the tested list: no rotation\n",
                        name.empty() ? "none" : name.c_str());
            return 1;
        }
    }
}

const cl::cli::CliCommand kListsShow(
    "lists show",
    "lists show [--website] [--driver] [--anonymous] [--high] [--post] [--country KEY]...",
    listsShow);
const cl::cli::CliCommand kListsTested("lists tested", "lists tested", listsTested);
const cl::cli::CliCommand kListsImport("lists import", "lists import FILE", listsImport);
const cl::cli::CliCommand kListsRotate("lists rotate", "lists rotate", listsRotate);

}  // namespace
