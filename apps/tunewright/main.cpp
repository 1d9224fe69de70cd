// tunewright: the companion program that Cloakline starts with one command word to point the
// browsers at the relay and back. It shows a window only for "1config_visible" and when a
// running browser's policy says to ask; otherwise it does its work and ends.
//
// "tunewright --install" puts this build into the application folder as Tunewright.exe (the
// file the rest of the system starts), replacing the one there.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "browsercfg/CommandWords.h"
#include "browsercfg/InternetSettings.h"
#include "browsercfg/qt/BrowserSettingsDialog.h"
#include "browsercfg/qt/WarningDialog.h"
#include "core/PlatformFacts.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "core/TunewrightInstall.h"
#include "core/TunewrightOrder.h"
#include "platform/instance/NamedMutex.h"
#include "platform/instance/WindowFinder.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/Style.h"

namespace {

using namespace cl::browsercfg;

std::string selfPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// The toolkit starts only when a dialog is about to show, so the invisible words also run
// where no display is at hand.
class Gui {
  public:
    Gui(int& argc, char** argv) : argc_(argc), argv_(argv) {}
    // False when no display is at hand: the toolkit would end the program instead.
    bool ensure() {
        if (app_) return true;
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
            !std::getenv("QT_QPA_PLATFORM"))
            return false;
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setStyle(new cl::ui::Style);  // the same look as Cloakline's dialogs
        return true;
    }

  private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> app_;
};

class LazyPrompt : public WarningPrompt {
  public:
    explicit LazyPrompt(Gui& gui) : gui_(gui) {}
    // Without a display nobody can answer: the browser is left alone, as on Cancel.
    bool ask(Browser browser, const std::string& message) override {
        return gui_.ensure() && DialogWarningPrompt().ask(browser, message);
    }
    // The word at work, whose turn says whether a later word took effect meanwhile.
    void setTurn(const cl::core::WordTurn* turn) { turn_ = turn; }
    bool overtaken() const override { return turn_ && turn_->superseded(); }

  private:
    Gui& gui_;
    const cl::core::WordTurn* turn_ = nullptr;
};

constexpr const char* kUsage =
    "usage: tunewright WORD...\n"
    "       tunewright --install\n"
    "Every word found in the command line runs, in this order:\n"
    "  1config_visible       the browser settings dialog\n"
    "  2config_invisible     point Internet Explorer and the selected browsers at the relay\n"
    "  3unconfig_invisible   take them off the relay again\n"
    "  4bruteforce_unconfig  close the selected browsers and take them off, without asking\n"
    "  5IE_config            point Internet Explorer at the relay\n"
    "  6IE_unconfig          give Internet Explorer its direct connection\n"
    "--install puts this build into the application folder as Tunewright.exe.\n";

std::string_view wordOf(Command c) {
    for (const auto& w : kCommandWords)
        if (w.command == c) return w.word;
    return {};
}

bool isHelp(const char* word) {
    return !std::strcmp(word, "--help") || !std::strcmp(word, "-h");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (isHelp(argv[i])) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const bool install = argc == 2 && std::strcmp(argv[1], "--install") == 0;
    // A line without any word (the program path included) asks for nothing Tunewright does.
    if (!install && commandsIn(commandLineOf(argc, argv)).empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!cl::core::runStartupSteps()) return 1;
    if (install) return cl::core::installTunewright(selfPath(), true) ? 0 : 1;
    cl::core::installTunewright(selfPath());

    // A second start while the first shows one of its dialogs brings that dialog forward.
    cl::platform::NamedMutex guard(kTunewrightMutex);
    if (guard.alreadyExisted() &&
        (cl::platform::showWindow(kWarningTitle) || cl::platform::showWindow(kSettingsTitle)))
        return 0;

    Gui gui(argc, argv);
    LazyPrompt prompt(gui);
    // The number Cloakline gave the word (none when started by hand): words work one at a
    // time, and one that a later word has already overtaken changes nothing.
    const char* ticketText = std::getenv(cl::core::kWordTicketEnv);
    const std::uint64_t ticket = ticketText ? std::strtoull(ticketText, nullptr, 10) : 0;
    const std::chrono::milliseconds turnWait(
        cl::core::RegDwordValue(cl::core::settings::kTunewrightTurnWait).Get());
    for (const Command c : commandsIn(commandLineOf(argc, argv))) {
        const cl::core::WordScope scope = cl::core::scopeOf(wordOf(c));
        std::optional<cl::core::WordTurn> turn;
        prompt.setTurn(nullptr);
        if (ticket != 0 && scope != cl::core::WordScope::None) {
            turn.emplace(ticket, scope, turnWait);
            if (turn->superseded()) continue;
            // The word before still works (its warning may stay open for long): this one is
            // what was asked last, so it runs; the other stands down once answered.
            if (turn->waitedOut())
                std::fprintf(stderr,
                             "tunewright: %.*s runs beside the word before it, which still "
                             "works after %lld ms\n",
                             static_cast<int>(wordOf(c).size()), wordOf(c).data(),
                             static_cast<long long>(turnWait.count()));
            prompt.setTurn(&*turn);
        }
        switch (c) {
            case Command::ConfigVisible: {
                if (!gui.ensure()) break;
                BrowserSettingsDialog dialog;
                cl::ui::MessageBox::exec(dialog);
                break;
            }
            case Command::ConfigInvisible:
                ApplyBrowserPolicy(Direction::Configure, prompt);
                break;
            case Command::UnconfigInvisible:
                ApplyBrowserPolicy(Direction::Unconfigure, prompt);
                break;
            case Command::BruteforceUnconfig:
                BruteforceUnconfigure();
                break;
            // The pair around Cloakline's own requests: only its own sessions read these
            // options, so the desktop stays on the relay meanwhile.
            case Command::IeConfig: {
                const cl::core::DesktopStaysPut desktop;
                ConfigureInternetExplorer(relayProxyText());
                break;
            }
            case Command::IeUnconfig: {
                const cl::core::DesktopStaysPut desktop;
                UnconfigureInternetExplorer();
                break;
            }
        }
        if (turn) turn->done();
    }
    return 0;
}
