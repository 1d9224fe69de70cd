// The manual Home page: the protection status with the Enable/Disable button, the proxy
// sources and filters with the Matching Proxy List, and the Already Tested Proxies list
// with the automatic change of proxies. A thin view: ProxySourcesModel, TestedProxiesModel
// and the protection controller decide; the page copies their state into its controls.
// Network work (the list refresh, the rotation's probe) runs on worker threads and posts
// back, so the window never waits on the network.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/StopToken.h"
#include "proxylist/HomeServices.h"
#include "proxylist/MatchingProxyList.h"
#include "proxylist/ProxySourcesModel.h"
#include "proxylist/TestedList.h"
#include "proxylist/TestedProxiesModel.h"
#include "ui/qt/AliveGuard.h"
#include "ui/qt/BackgroundJob.h"
#include "ui/qt/CoalescedRefresh.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace cl::protection {
class LeakCheck;
class ProtectionController;
}  // namespace cl::protection

namespace cl::ui {
class CheckListBox;
}

namespace cl::protection {

inline constexpr const char* kEnableText = "Enable Cloakline";
inline constexpr const char* kDisableText = "Disable Cloakline";
inline constexpr const char* kSwitchToAutomaticText = "Switch to Automatic Mode";
inline constexpr const char* kLeakChecking = "Checking what web sites see...";  // ours
inline constexpr const char* kAddNewProxyText = "Add New Proxy";

class ManualHomePage : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        bool refreshLists = true;  // the list refresh from the server at creation
        // The tested list's rows as an earlier manual page of this run left them: their
        // results come back (MyProxies.txt keeps none).
        std::vector<proxylist::TestedRow> earlierTested;
    };
    ManualHomePage(ProtectionController& controller, proxylist::MessageSink& messages,
                   proxylist::ProxyTester& tester, Options options, QWidget* parent = nullptr);
    ManualHomePage(ProtectionController& controller, proxylist::MessageSink& messages,
                   proxylist::ProxyTester& tester, QWidget* parent = nullptr)
        : ManualHomePage(controller, messages, tester, Options{}, parent) {}
    ~ManualHomePage() override;

    // Models, for the window and tests.
    proxylist::ProxySourcesModel& sources() { return *sources_; }
    proxylist::TestedProxiesModel& tested() { return *tested_; }
    proxylist::TestedList& testedList() { return list_; }
    proxylist::MatchingProxyList& matching() { return matching_; }

    // Controls.
    QPushButton* enableButton() const { return enable_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* statusHint() const { return statusHint_; }
    QLineEdit* proxyInUseField() const { return proxyInUse_; }
    // What web sites see through the relay, after every enable and switch (the leak check).
    QLabel* leakField() const { return leak_; }
    bool leakCheckRunning() const;
    QPushButton* switchToAutomaticButton() const { return toAutomatic_; }
    QCheckBox* websiteBox() const { return website_; }
    QCheckBox* driverBox() const { return driver_; }
    QCheckBox* anonymousBox() const { return anonymous_; }
    ui::CheckListBox* countryBox() const { return countries_; }
    QComboBox* proxyCombo() const { return combo_; }
    // Under the empty Matching Proxy List: why it is empty (hidden otherwise).
    QLabel* emptyListLine() const { return emptyList_; }
    QTreeWidget* testedView() const { return testedView_; }
    QCheckBox* autoChangeBox() const { return autoChange_; }
    QLineEdit* minutesField() const { return minutes_; }
    QWidget* firstRunPanel() const { return firstRun_; }
    QPushButton* firstRunButton() const { return firstRunButton_; }
    QTimer* rotationTimer() const { return rotationTimer_; }

    // The tested list's context menu command on the selected row (the menu's choice).
    void runMenuCommand(proxylist::TestedProxiesModel::MenuCommand command);
    // The main window came back to this page.
    void homePageShown();
    // The list refresh again, now (a download elsewhere changed the server's list): the lists,
    // the Matching Proxy List and the countries show the new list; listsRefreshed follows.
    // Nothing when a refresh already runs.
    void refreshLists();
    // Another program rewrote the list files (clservice's or the command line's download):
    // the Matching Proxy List and the countries show them, the filters kept.
    void listsChanged();
    // The list refresh or a rotation still runs.
    bool busy() const;
    // Cuts the list refresh, then waits for the workers (shutdown, the page's end).
    void stopWork();
    // Copies every model's state into the controls.
    void refreshView();
    void showCountries();  // the country checklist's entries, caption and state

  signals:
    void protectionChanged(bool enabled);
    // The leak check after an enable or a switch ended: the address web sites see ("" when
    // the check got none).
    void leakChecked(const QString& visibleAddress);
    // "Switch to Automatic Mode" was pressed.
    void switchToAutomaticRequested();
    // The list refresh from the server ended and the lists were filled again.
    void listsRefreshed();
    void rotationDone();

  private:
    class Control;
    class Timer;
    void buildControls();
    void setTooltips();
    void bindController();
    void showProtection(bool on);
    void onEnable();
    void onComboActivated(int index);
    void onContextMenu(const QPoint& pos);
    void onAddProxy();
    void startRefresh();
    void startRotation();
    void refreshTestedRows();  // the tested list's change notice, on the window's thread
    void showTestedRows();
    void showInUse(QTreeWidgetItem* item, bool inUse);

    ProtectionController& controller_;
    proxylist::MessageSink& messages_;
    proxylist::ProxyTester& tester_;
    std::unique_ptr<Control> control_;
    std::unique_ptr<Timer> timer_;
    proxylist::TestedList list_;
    proxylist::MatchingProxyList matching_;
    std::unique_ptr<proxylist::ProxySourcesModel> sources_;
    std::unique_ptr<proxylist::TestedProxiesModel> tested_;

    QStackedLayout* contentOrFirstRun_;
    QWidget* content_;
    QWidget* firstRun_;
    QPushButton* firstRunButton_;
    QPushButton* enable_;
    QLabel* status_;
    QLabel* statusHint_;
    QLineEdit* proxyInUse_;
    QLabel* leak_;
    QPushButton* toAutomatic_;
    std::unique_ptr<LeakCheck> leakCheck_;
    // Counts the leak checks started and stopped; a report carries the count of its own check.
    std::atomic<std::uint64_t> leakRun_{0};
    QPushButton* checkIp_;
    QGroupBox* sourceGroup_;
    QGroupBox* preferenceGroup_;
    QGroupBox* testedGroup_;
    QCheckBox* website_;
    QCheckBox* driver_;
    QCheckBox* anonymous_;
    QCheckBox* high_;
    QCheckBox* post_;
    ui::CheckListBox* countries_;
    QComboBox* combo_;
    QLabel* emptyList_;
    QTreeWidget* testedView_;
    QPushButton* addProxy_;
    QCheckBox* autoChange_;
    QLineEdit* minutes_;
    QTimer* rotationTimer_;

    bool updatingView_ = false;
    // The tested list's change notice, from any thread: one refresh of the rows a burst.
    ui::CoalescedRefresh rowsChanged_{this, [this] { refreshTestedRows(); }};
    ui::AliveGuard alive_;  // the leak check's reports
    core::StopToken refreshStop_;
    // Last: they end before what their work uses.
    ui::BackgroundJob refresh_{this};
    ui::BackgroundJob rotation_{this};
};

}  // namespace cl::protection
