// The automatic Home page: the protection state as plainly as the manual page shows it, Change
// IP and Restore IP through the automatic-mode service, the real and the visible address, the
// proxy the service uses, a busy indicator and the message field, and the switch to manual
// mode. A thin view over protection::AutomaticMode: the flows and the address checks run off
// the window's thread and post what they show back to it. While a change runs, the page follows
// the service's own progress file (core/ServiceProgress.h): proxies tested and passed, the one
// under test, and on failure the service's reason.
#pragma once

#include <QWidget>

#include <QDateTime>

#include <memory>
#include <string>

#include "core/ServiceProgress.h"
#include "protection/AutomaticMode.h"
#include "ui/qt/AliveGuard.h"
#include "ui/qt/BackgroundJob.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace cl::protection {

inline constexpr const char* kChangeIp = "Change IP";
inline constexpr const char* kRestoreIp = "Restore IP";
inline constexpr const char* kSwitchToManual = "Switch to Manual Mode";
inline constexpr const char* kRealAddress = "Real IP address:";
inline constexpr const char* kVisibleAddress = "Visible IP Address:";
inline constexpr const char* kProxyInUseLabel = "Proxy in use:";  // ours
inline constexpr const char* kCheckingAddress = "Checking...";    // ours
// How often the page reads the service's progress while a change runs.
inline constexpr int kProgressPollMs = 200;

class AutomaticHomePage : public QWidget {
    Q_OBJECT
  public:
    // The protection state the page shows (and the tray with it).
    struct Status {
        enum class State { Off, Changing, On, Failed };
        State state = State::Off;
        std::string proxy;    // "host:port" the service uses, when known
        std::string visible;  // the address web sites see, when known
    };

    explicit AutomaticHomePage(QWidget* parent = nullptr,
                               protection::AutomaticMode::Options options = {});
    ~AutomaticHomePage() override;

    QPushButton* changeButton() const { return change_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* switchButton() const { return switch_; }
    QLineEdit* realAddress() const { return real_; }
    QLineEdit* visibleAddress() const { return visible_; }
    QLineEdit* proxyInUse() const { return proxy_; }
    QLabel* messageField() const { return message_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* hintLabel() const { return hint_; }
    // The service's progress during a change, and the reason of a failed one.
    QLabel* progressLabel() const { return progress_; }
    QLabel* reasonLabel() const { return reason_; }
    const Status& status() const { return status_; }
    // One line on what the service reports ("" for nothing worth showing).
    static QString progressText(const core::ServiceProgress& progress);
    // The reason of a failed change as one sentence.
    static QString reasonSentence(const std::string& reason);
    protection::AutomaticMode& mode() { return *mode_; }
    // The page's own background step (creation checks, the switch) still runs.
    bool working() const { return background_.running(); }

  signals:
    // A flow ended (ok false for a failed change).
    void flowFinished(bool ok);
    // The switch to manual mode is done up to the manual page: the window shows it now.
    void switchedToManual();
    // The protection state changed (status()).
    void statusChanged();

  private:
    void post(std::function<void()> f);  // any thread → the window's
    void setButtons(bool change, bool restore);
    void setState(Status::State state);
    void showStatus();
    // Reads the service's progress file; a file older than the change is not this change's.
    std::optional<core::ServiceProgress> freshProgress() const;
    void pollProgress();

    ui::AliveGuard alive_;
    std::unique_ptr<protection::AutomaticMode> mode_;
    QPushButton* change_;
    QPushButton* restore_;
    QPushButton* switch_;
    QPushButton* checkIp_;
    QLineEdit* real_;
    QLineEdit* visible_;
    QLineEdit* proxy_;
    QLabel* message_;
    QProgressBar* busy_;
    QLabel* icon_;
    QLabel* state_;
    QLabel* hint_;
    QLabel* progress_;
    QLabel* reason_;
    QTimer* poll_;
    QDateTime changeStarted_;
    Status status_;
    ui::BackgroundJob background_{this};
};

}  // namespace cl::protection
