// The Proxy Driver page without its widgets: the test table (nine text cells a row), the
// list source and country checklist, the thread count, Start/Pause/Resume/Stop of a run of
// DriverTestTask workers, the hand-out of rows to them, Save List with the unsaved-results
// rule, and sorting. The Qt page and `cloakline-cli drive` bind to it.
//
// One mutex guards the table and the hand-out state; workers take rows with NextProxy and
// write cells with SetCells, both under it. Operations named like buttons belong to the
// owner's thread (the page's, or the command's); the hooks are called without the lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CheckListEntry.h"
#include "core/Tunewright.h"
#include "core/WorkerThread.h"
#include "tester/DriverTable.h"

namespace cl::tester {

// The page's texts.
inline constexpr const char* kMsgBadThreadCount =
    "\n\nPlease specify a valid number for proxy threads";
inline constexpr const char* kMsgListSaved =
    "\n\nThe proxylist has been saved. \n\nTo use the proxylist, go to the <Home> area and check "
    "the Proxy Driver as the source for the proxy list.";
inline constexpr const char* kMsgListNotSaved = "\n\nThe proxylist could not be saved.";
inline constexpr const char* kMsgUnsaved =
    "\n\nThe already tested proxylist hasn't been saved. \n\nPress OK to save the list now, or "
    "Cancel to start testing a new list.";
inline constexpr const char* kCheckAll = "Check all";
inline constexpr const char* kStatusNotTestedFill = "Not Tested";   // a freshly filled row
inline constexpr const char* kStatusNotTestedReset = "Not tested";  // a row reset by Start
inline constexpr const char* kStatusRunning = "Running";
inline constexpr const char* kStatusPaused = "Paused";
inline constexpr const char* kStatusTested = "Tested";
inline constexpr const char* kStatusFailed = "Failed";
inline constexpr const char* kTextAvailable = "Available";
inline constexpr const char* kTextNotAvailable = "Not Available";
// Ours: why the table is empty.
inline constexpr const char* kNothingToTest = "Nothing to test: ";
inline constexpr const char* kNoServerList = "no proxy list from the maker's server yet";
inline constexpr const char* kChooseCountries = "choose countries";
inline constexpr const char* kNoneOfTheCountries = "the list holds no proxy of those countries";
inline constexpr const char* kImportOwnList = "import a list of your own";

enum class DriverState { Idle, Running, Paused };

// Enabled state of the page's controls; startIsResume: the Start button reads Resume.
struct DriverControls {
    bool start = true, pause = false, stop = false, startIsResume = false;
    bool sourceRadios = true, checklist = true, importList = true, threadBox = true;
    bool saveChoices = true, numberBox = true, saveList = true;
    bool operator==(const DriverControls&) const = default;
};

struct UnsavedAnswer {
    bool ok = false;             // OK (save now) or Cancel (drop)
    bool dontShowAgain = false;  // the check box "Don't show this message again"
};

struct HandOutState {
    int nextRow = 0;
    int workerCount = 0;
    int finishedWorkers = 0;
    bool workFlag = false;
    bool resultsUnsaved = false;
};

class ProxyDriverModel : public DriverTable {
  public:
    // Creates the worker of a slot; it waits startDelay before its first row (workers are
    // started 100 ms apart) and pulls rows from table until NextProxy gives -1.
    using WorkerFactory = std::function<std::unique_ptr<core::WorkerThread>(
        DriverTable& table, int slot, std::chrono::milliseconds startDelay)>;
    struct Hooks {
        std::function<void(const std::string&)> message;              // the modal message box
        std::function<UnsavedAnswer(const std::string&)> askUnsaved;  // the small prompt window
        std::function<void(const char* word)> tunewright;  // start Tunewright hidden (default: do)
        std::function<void()> changed;                     // a cell or state changed (any thread)
        WorkerFactory makeWorker;                          // default: DriverTestTask
    };

    static constexpr int kMaxThreadsGui = 10;
    static constexpr int kThreadFallback = 5;
    // After a pause, or a stop that cut a run, Start (Resume) comes back only this much later.
    static constexpr std::chrono::milliseconds kRestartDelay{5000};
    static constexpr std::chrono::milliseconds kWorkerStagger{100};

    explicit ProxyDriverModel(Hooks hooks = {});
    ~ProxyDriverModel() override;  // stops and joins every worker

    // Page creation: thread count and list source from the settings, the table from
    // Proxydriver.txt, the checklist.
    void create();

    // List source.
    void useOurList();  // "Use our proxylist"
    void useOwnList();  // "Create your own proxylist": the table from CustomProxy.txt
    void importDone();  // after OK of the import dialog
    bool ourListChosen() const;
    void refreshChecklist();  // Check all, the keys of FullProxyDriverList.txt, of Proxydriver.txt
    // The server lists were downloaded again: with the maker's list chosen and no run going,
    // the checklist takes their countries at once (entries checked before stay checked).
    // failure: why the download brought no list ("" when it brought one).
    void listsArrived(std::string failure = {});
    // Why the table holds nothing to test, for the page to say in place of its counts; ""
    // while it holds rows.
    std::string nothingToTest() const;

    // The first-run panel stands in for the page while FirstRunPage2 is 1 (read at Create);
    // its button writes 0.
    bool firstRunPanel() const;
    void dismissFirstRun();

    // Country checklist. Entry 0 ("Check all") checks or clears every entry.
    std::vector<core::CheckListEntry> checklist() const;
    void setChecked(std::size_t entry, bool checked);
    // The drop-down closed: the unsaved-results rule, then the table from the server list.
    void countryChoiceDone();

    // Thread count box: the typed value, and the check when the box loses the focus.
    int threadCount() const;
    void setThreadCount(int typed);
    void threadBoxLostFocus();
    // The upper bound of a valid count: 10 on the page; the command line allows more.
    void setMaxThreads(int max);

    void startTest();  // also Resume after a pause
    void pauseTest();
    void stopTest();
    // The owner's timer of kRestartDelay fired: Start (Resume after a pause) and Stop again.
    void restartDelayPassed();
    // A pause or a cut run waits for the restart delay; the owner runs a timer meanwhile.
    bool restartPending() const;
    // Waits until no run is going (Idle or Paused); false on time-out.
    bool waitIdle(std::chrono::milliseconds timeout);

    enum class SaveMode { AllWorking, Top };
    void setSaveMode(SaveMode mode, std::uint32_t top = 0);
    void saveList();

    // A click on the header of column c. Ignored while a run is going or paused, since the
    // hand-out works by position.
    void sort(int column);

    std::vector<DriverRow> rows() const;
    std::size_t rowCount() const;
    DriverControls controls() const;
    DriverState state() const;
    HandOutState handOut() const;
    int progressMax() const;
    int progressPos() const;

    HandedRow NextProxy(const core::StopToken& worker) override;
    void setCells(const core::StopToken& worker, int index,
                  std::initializer_list<std::pair<Column, std::string>> cells) override;

  private:
    using Lock = std::unique_lock<std::mutex>;
    void fillSavedList();
    void fillOwnList();
    void fillCountries();
    void setRows(std::vector<DriverRow> rows);  // a fill: also enables Start, ends a pause
    void setSourceSettings(bool ours);
    using TrafficScope = std::unique_ptr<core::OwnTrafficScope>;
    // Ends the run under the lock; hands out the run's bracket, which afterFinish ends
    // without the lock (empty when a pause ended it already).
    TrafficScope finishLocked(const Lock&);
    void afterFinish(TrafficScope ownTraffic);
    void enableIdleControls();
    void reap();  // joins workers that ended by themselves
    void notify();

    Hooks hooks_;
    mutable std::mutex mutex_;
    std::condition_variable idleCv_;
    std::vector<DriverRow> rows_;
    HandOutState handOut_;
    DriverState state_ = DriverState::Idle;
    DriverControls controls_;
    std::vector<std::unique_ptr<core::WorkerThread>> workers_;
    std::vector<std::unique_ptr<core::WorkerThread>> retired_;
    // The bracket around the run's own traffic: made by Start (and Resume), ended by Pause,
    // by the run's end or Stop, whichever comes first, and by the destructor.
    TrafficScope ownTraffic_;
    std::vector<core::CheckListEntry> checklist_;
    std::string listFailure_;
    bool ourList_ = true;
    bool firstRun_ = false;
    int threadBox_ = 0;
    int maxThreads_ = kMaxThreadsGui;
    bool restartPending_ = false;
    int progressMax_ = 0, progressPos_ = 0;
    SaveMode saveMode_ = SaveMode::AllWorking;
    std::uint32_t top_ = 0;
};

}  // namespace cl::tester
