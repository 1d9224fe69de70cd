// Everything the desktop program holds for its life: the relay, the protection controller,
// the list-update and automatic-cleaning workers, and the main window with its pages in
// their fixed order. shutdown() is the one way out ("Exit", SIGTERM/SIGINT, a close where
// there is no tray).
#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "proxylist/ListFiles.h"
#include "relay/ExitWait.h"
#include "tester/AddressCheck.h"

class QTimer;

namespace cl::relay {
class LocalProxyRelay;
}
namespace cl::protection {
class AutomaticHomePage;
class ManualHomePage;
class ProtectionController;
struct RepairResult;
}  // namespace cl::protection
namespace cl::proxylist {
class RegenerationWorker;
}
namespace cl::ui {
class MessageBoxSink;
}
namespace cl::cleaner {
class AutoCleanWorker;
}
namespace cl::tester {
class DialogProxyTester;
class ProxyDriverPage;
}  // namespace cl::tester

namespace cl::desktop {

class MainWindow;
class OptionsPage;

inline constexpr const char* kMutexName = "AFX_Quillo_H__5B5F33E8_2175_4C23_BB38_A334CADD6B62";
// How long a second start waits for the first one's window to answer.
inline constexpr std::chrono::milliseconds kFirstInstanceWait{20000};
// The pages, in the navigation's order.
// Said in the window when the start repaired what a Cloakline that died left on its relay.
inline constexpr const char* kMsgRepairedAtStart =
    "Cloakline was not shut down properly; your browsers' direct connection was restored";
inline constexpr const char* kPageNames[6] = {"Home",     "Proxy Driver", "Online Privacy",
                                              "Browsers", "Options",      "Help"};

class Desktop : public QObject {
    Q_OBJECT
  public:
    struct Options {
        std::chrono::milliseconds exitWait = relay::kExitWait;
        bool autoClean = true;     // start the automatic-cleaning worker
        bool refreshLists = true;  // the Home page's list refresh at creation
        // The automatic page's pause before each address check (tests shorten it).
        std::chrono::milliseconds addressCheckDelay = tester::kAddressCheckDelay;
    };
    Desktop();
    explicit Desktop(Options options);
    ~Desktop() override;

    MainWindow& window() { return *window_; }
    protection::ManualHomePage* homePage() const { return home_; }
    protection::AutomaticHomePage* automaticPage() const { return automatic_; }
    tester::ProxyDriverPage* proxyDriverPage() const { return driver_; }
    OptionsPage* optionsPage() const { return options_; }
    protection::ProtectionController& controller() { return *controller_; }
    relay::LocalProxyRelay& relay() { return *relay_; }

    // The ordered shutdown; the window hides at once, finished() follows after the wait. The
    // session manager's request to save (a logout) runs it too.
    void shutdown();
    // Protection's part of the shutdown, once. An end that cannot wait (the display gone, the
    // application quitting, the process exiting) takes the browsers off before returning.
    void endProtection(bool now);
    // kMsgRepairedAtStart and what was put back, in a message over the window, when the
    // repair put anything back.
    void showRepairNotice(const protection::RepairResult& repair);
    bool shuttingDown() const { return shuttingDown_; }

  signals:
    void finished();

  private:
    // The Home page of the mode asked for; the switches put one in place of the other.
    QWidget* makeHome(bool automatic, QWidget* parent);
    void switchHome(bool automatic);
    // The tray shows the state of the Home page in use.
    void showTrayState();
    // The server's list files were rewritten by anyone (this program's refresh, clservice,
    // the command line): the pages that show them read them again.
    void watchLists();

    Options opts_;
    std::unique_ptr<relay::LocalProxyRelay> relay_;
    std::unique_ptr<ui::MessageBoxSink> messages_;
    std::unique_ptr<protection::ProtectionController> controller_;
    std::unique_ptr<tester::DialogProxyTester> tester_;
    std::unique_ptr<proxylist::RegenerationWorker> regeneration_;
    std::unique_ptr<cleaner::AutoCleanWorker> autoClean_;
    std::unique_ptr<MainWindow> window_;
    protection::ManualHomePage* home_ = nullptr;
    protection::AutomaticHomePage* automatic_ = nullptr;
    tester::ProxyDriverPage* driver_ = nullptr;
    OptionsPage* options_ = nullptr;
    std::string listsStamp_;  // the server lists' times and sizes as last shown
    bool shuttingDown_ = false;
    bool protectionEnded_ = false;
    bool browsersOff_ = false;   // the shutdown took the browsers off through Tunewright
    bool exitWaited_ = false;    // the shutdown's wait ran to its end
    std::string manualVisible_;  // what the last leak check saw through the relay
    // The tested list as the last manual page left it, for the next one's results.
    std::vector<proxylist::TestedRow> testedRows_;
};

// The program: the single-instance guard (a second start shows the first window and ends),
// the user guide, the workers and the window. Returns the exit code.
int runCloakline(int argc, char** argv);

// A second start: asks the running program to show its window, for up to wait. When it never
// answers, says so on stderr and in a message box, and returns false.
bool showFirstInstance(std::chrono::milliseconds wait = kFirstInstanceWait);
inline constexpr const char* kMsgFirstInstanceSilent =
    "Cloakline is already running, but its window does not answer. End the running Cloakline, "
    "then start it again.";

// Hands the ConnectionName setting to the Internet layer and readies the prefix
// (core::ensureInstalled); when it cannot be used, says why on stderr and in a message box,
// and returns false.
bool preparePrefix();
inline constexpr const char* kMsgPrefixUnusable = "Cloakline cannot use the prefix %1: %2";

}  // namespace cl::desktop
