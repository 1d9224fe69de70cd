// The Proxy Driver page: a thin view over ProxyDriverModel. Workers change the model from
// their threads; each change only marks the page stale, and one queued refresh (at most every
// kRefreshInterval) copies the rows and the enabled states into the widgets.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "tester/ProxyDriverModel.h"
#include "ui/qt/CoalescedRefresh.h"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedLayout;
class QTableView;
class QTimer;

namespace cl::ui {
class CheckListBox;
}

namespace cl::tester {

class DriverTableModel;

inline constexpr const char* kUseOurList = "Use our proxylist";
inline constexpr const char* kCreateOwnList = "Create your own proxylist";
inline constexpr const char* kImportButton = "Import Proxy List";
inline constexpr const char* kThreadsLabel = "Tests performed simultaneously:";
inline constexpr const char* kStartButton = "Start Test";
inline constexpr const char* kResumeButton = "Resume";
inline constexpr const char* kPauseButton = "Pause Test";
inline constexpr const char* kStopButton = "Stop Test";
inline constexpr const char* kOverallProgress = "Overall Progress:";
inline constexpr const char* kSelectAllWorking = "Select All Working Proxies";
inline constexpr const char* kSelectTop = "Select Top";
inline constexpr const char* kProxiesFromList = "Proxies from the List";
inline constexpr const char* kSaveButton = "Save List";
inline constexpr const char* kSortHint = "Click the table headers to sort the list.";
inline constexpr const char* kDontShowAgain = "Don't show this message again";

class ProxyDriverPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kRefreshInterval{100};

    // hooks: left empty, message and the unsaved question go through the one modal function
    // and Tunewright is started from AppPath; tests may pass their own.
    explicit ProxyDriverPage(ProxyDriverModel::Hooks hooks = {}, QWidget* parent = nullptr);
    ~ProxyDriverPage() override;

    ProxyDriverModel& model() { return *model_; }
    DriverTableModel* tableModel() const { return table_; }
    QTableView* tableView() const { return view_; }
    QRadioButton* ourListRadio() const { return ours_; }
    QRadioButton* ownListRadio() const { return own_; }
    ui::CheckListBox* checklist() const { return checklist_; }
    QPushButton* importButton() const { return import_; }
    QSpinBox* threadBox() const { return threads_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* testedLabel() const { return tested_; }
    QRadioButton* topRadio() const { return top_; }
    QSpinBox* topBox() const { return topCount_; }
    QPushButton* saveButton() const { return save_; }
    QWidget* firstRunPanel() const { return firstRun_; }
    QPushButton* firstRunButton() const { return firstRunButton_; }
    bool restartTimerActive() const;
    // How long Start (Resume) stays off after a pause or a stop; tests shorten it.
    void setRestartDelay(std::chrono::milliseconds delay);

    // The server lists were downloaded again (the Home page's refresh); failure: why it
    // brought none ("" when it did).
    void listsArrived(const std::string& failure = {});

    // The import dialog, shown modally over the page; true when it stored a list. The window
    // that holds the page passes it: the dialog belongs to the lists' pages, not to this one.
    using ImportDialog = std::function<bool(QWidget* parent)>;
    void setImportDialog(ImportDialog dialog) { importDialog_ = std::move(dialog); }
    // The Import Proxy List button: the import dialog, then the source read again.
    void importList();
    // Brings every widget up to the model at once (tests; the queued refresh does the same).
    void refresh();
    // The question before unsaved results are dropped (through the one modal function).
    UnsavedAnswer askUnsaved(const std::string& text);

  private:
    void afterOperation();  // the restart timer follows the model
    void saveChoices();
    QString checklistCaption() const;

    // The workers' changes, many between two paints; the queued call starts refreshTimer_.
    // Before model_: the workers report until they are joined.
    ui::CoalescedRefresh changes_;
    std::unique_ptr<ProxyDriverModel> model_;
    QStackedLayout* contentOrFirstRun_;
    QWidget* content_;
    QWidget* firstRun_;
    QPushButton* firstRunButton_;
    DriverTableModel* table_;
    QTableView* view_;
    QLabel* emptyHint_;  // over the empty table: how it fills
    QRadioButton* ours_;
    QRadioButton* own_;
    ui::CheckListBox* checklist_;
    QPushButton* import_;
    QSpinBox* threads_;
    QPushButton* start_;
    QPushButton* pause_;
    QPushButton* stop_;
    QProgressBar* progress_;
    QLabel* tested_;
    QRadioButton* allWorking_;
    QRadioButton* top_;
    QSpinBox* topCount_;
    QPushButton* save_;
    QTimer* restartTimer_;  // Start (Resume) back once the restart delay has passed
    QTimer* refreshTimer_;  // spaces the workers' refreshes
    ImportDialog importDialog_;
};

}  // namespace cl::tester
