// The automatic Home page: Change IP and Restore IP through the automatic-mode service, the
// real and the visible address, the proxy the service uses, a busy indicator and the message
// field, and the switch to manual mode. A thin view over protection::AutomaticMode: the flows
// and the address checks run off the window's thread and post what they show back to it.
#pragma once

#include <QWidget>

#include <atomic>
#include <memory>

#include "protection/AutomaticMode.h"
#include "ui/qt/BackgroundJob.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace cl::desktop {

inline constexpr const char* kChangeIp = "Change IP";
inline constexpr const char* kRestoreIp = "Restore IP";
inline constexpr const char* kSwitchToManual = "Switch to Manual Mode";
inline constexpr const char* kRealAddress = "Real IP address:";
inline constexpr const char* kVisibleAddress = "Visible IP Address:";
inline constexpr const char* kProxyInUseLabel = "Proxy in use:";  // ours
inline constexpr const char* kCheckingAddress = "Checking...";    // ours

class AutomaticHomePage : public QWidget {
    Q_OBJECT
  public:
    explicit AutomaticHomePage(QWidget* parent = nullptr,
                               protection::AutomaticMode::Options options = {});
    ~AutomaticHomePage() override;

    QPushButton* changeButton() const { return change_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* switchButton() const { return switch_; }
    QPushButton* checkIpButton() const { return checkIp_; }
    QLineEdit* realAddress() const { return real_; }
    QLineEdit* visibleAddress() const { return visible_; }
    QLineEdit* proxyInUse() const { return proxy_; }
    QLabel* messageField() const { return message_; }
    QProgressBar* busyIndicator() const { return busy_; }
    protection::AutomaticMode& mode() { return *mode_; }
    // The page's own background step (creation checks, the switch) still runs.
    bool working() const { return background_.running(); }

  signals:
    // A flow ended (ok false for a failed change).
    void flowFinished(bool ok);
    // The switch to manual mode is done up to the manual page: the window shows it now.
    void switchedToManual();

  private:
    void post(std::function<void()> f);  // any thread → the window's
    void setButtons(bool change, bool restore);

    std::shared_ptr<std::atomic<bool>> alive_;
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
    ui::BackgroundJob background_{this};
};

}  // namespace cl::desktop
