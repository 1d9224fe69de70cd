// The test window of one proxy, bound to ProxyTestWindowModel: the steps appear as the test
// passes them; Start and Stop; OK and Cancel close it. The test starts when the window opens
// and runs on the task's own thread; its changes are posted to the window's thread.
#pragma once

#include <QDialog>

#include <memory>

#include "proxylist/HomeServices.h"
#include "tester/HeadlessProxyTester.h"
#include "tester/ProxyTestWindowModel.h"
#include "ui/qt/CoalescedRefresh.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace cl::tester {

inline constexpr const char* kTestWindowTitle = "Cloakline - Proxy Test";

class ProxyTestWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ProxyTestWindow(const std::string& proxy, QWidget* parent = nullptr);
    ~ProxyTestWindow() override;

    ProxyTestWindowModel& model() { return *model_; }
    QLabel* label() const { return label_; }
    QTreeWidget* steps() const { return steps_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;
    void reject() override;

  signals:
    void testEnded(int result);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();

    // The task's thread reports every change. Before model_: it reports until the task ends.
    ui::CoalescedRefresh changes_{this, [this] { refresh(); }};
    std::unique_ptr<ProxyTestWindowModel> model_;
    bool started_ = false;
    QLabel* label_;
    QTreeWidget* steps_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// The proxy tester of the desktop program: the single test in its window, the re-test of
// the tested list on its own thread.
class DialogProxyTester : public proxylist::ProxyTester {
  public:
    explicit DialogProxyTester(QWidget* parent = nullptr) : parent_(parent) {}
    int runTestWindow(const std::string& proxy) override;
    bool startRetestAll(proxylist::TestedList& list) override;

  private:
    QWidget* parent_;
    HeadlessProxyTester retest_;
};

}  // namespace cl::tester
