/*
 * Drives the Proxy Driver page. Rows, country checklist, control flags and hand-out state sit
 * behind one mutex, and the model is itself the DriverTable its workers use. startTest resets the
 * rows still to test, makes staggered workers through hooks_.makeWorker, and holds an
 * OwnTrafficScope for the run. Workers call NextProxy and setCells; the last worker to find
 * nothing left runs finishLocked. pauseTest and stopTest stop the workers under the lock and join
 * them outside it, then mark rows paused or failed. Finished workers wait in retired_ until reap
 * joins them, and hooks_.changed is called after changes once the mutex is released.
 */
#include "tester/ProxyDriverModel.h"

#include <algorithm>
#include <cstdlib>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/Tunewright.h"
#include "tester/DriverLists.h"
#include "tester/DriverTestTask.h"

namespace cl::tester {
namespace settings = core::settings;

namespace {
// The overall progress bar: a scale of 10 per row, a step of 9 per row handed out, so it
// shows full only when the run's end sets it so; its range is a 16-bit number.
constexpr int kProgressPerRow = 10;
// With 10 per row on the scale and 9 per handed row, 100 rows give a maximum of 1000, and the
// hand-out alone reaches at most 900.
constexpr int kProgressPerHandedRow = 9;
// Both the maximum and the position are clamped here, so a list of more than 6553 rows has a
// maximum of 65535.
constexpr int kProgressLimit = 0xFFFF;
}  // namespace

ProxyDriverModel::ProxyDriverModel(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.makeWorker) {
        // The default worker is a DriverTestTask; the slot number is not passed to it.
        hooks_.makeWorker = [](DriverTable& t, int, std::chrono::milliseconds delay) {
            return std::unique_ptr<core::WorkerThread>(new DriverTestTask(t, delay));
        };
    }
}

ProxyDriverModel::~ProxyDriverModel() {
    // Workers are moved out and stopped under the lock but destroyed after it, since each
    // destructor joins a thread that may be waiting on this mutex in NextProxy or setCells.
    std::vector<std::unique_ptr<core::WorkerThread>> all;
    {
        Lock lock(mutex_);
        for (auto& w : workers_)
            all.push_back(std::move(w));
        for (auto& w : retired_)
            all.push_back(std::move(w));
        workers_.clear();
        retired_.clear();
        for (auto& w : all)
            w->stopToken().requestStop();
    }
    all.clear();  // each destructor joins its thread
    // A run cut by closing the page gives Internet Explorer its relay back too.
    ownTraffic_.reset();
}

void ProxyDriverModel::notify() {
    if (hooks_.changed) hooks_.changed();
}

// ---- page creation, list source, fills ----

void ProxyDriverModel::create() {
    {
        Lock lock(mutex_);
        // Taken as stored; it is checked against maxThreads_ only on focus loss or at Start.
        threadBox_ = static_cast<int>(core::RegDwordValue(settings::kPDThreadNr).Get());
        // Any value other than 1 chooses our list.
        ourList_ = core::RegDwordValue(settings::kProxyDriverCustomList).Get() != 1;
        controls_.checklist = ourList_;
        firstRun_ = core::RegDwordValue(settings::kFirstRunPage2).Get() == 1;
    }
    fillSavedList();
    refreshChecklist();
}

bool ProxyDriverModel::ourListChosen() const {
    Lock lock(mutex_);
    return ourList_;
}

void ProxyDriverModel::setSourceSettings(bool ours) {
    core::RegDwordValue(settings::kProxyDriverCLList).Set(ours ? 1 : 0);
    core::RegDwordValue(settings::kProxyDriverCustomList).Set(ours ? 0 : 1);
    Lock lock(mutex_);
    ourList_ = ours;
    // The checklist control stays off while a run is going, even when our list is chosen.
    controls_.checklist = ours && state_ != DriverState::Running;
}

void ProxyDriverModel::useOurList() {
    if (state() == DriverState::Running) return;
    setSourceSettings(true);
    refreshChecklist();
}

void ProxyDriverModel::useOwnList() {
    if (state() == DriverState::Running) return;
    setSourceSettings(false);
    fillOwnList();
}

void ProxyDriverModel::importDone() {
    if (state() == DriverState::Running) return;
    const bool own = core::RegDwordValue(settings::kProxyDriverCustomList).Get() == 1;
    {
        Lock lock(mutex_);
        ourList_ = !own;
        controls_.checklist = !own;
    }
    if (own) fillOwnList();
    notify();
}

void ProxyDriverModel::refreshChecklist() {
    auto keys = countryKeys(
        proxylist::readRecordList(proxylist::listFilePath(kFullProxyDriverListFile)), true);
    const auto saved =
        countryKeys(proxylist::readRecordList(proxylist::listFilePath(kProxyDriverFile)), false);
    keys.insert(keys.end(), saved.begin(), saved.end());
    {
        Lock lock(mutex_);
        checklist_.clear();
        // Entry 0 is "check all", so countries start at index 1, which fillCountries and
        // nothingToTest rely on.
        checklist_.push_back({kCheckAll, false});
        for (auto& k : keys)
            checklist_.push_back({std::move(k), false});
    }
    notify();
}

void ProxyDriverModel::listsArrived(std::string failure) {
    {
        Lock lock(mutex_);
        listFailure_ = std::move(failure);
    }
    if (state() == DriverState::Running || !ourListChosen()) {
        notify();
        return;
    }
    // A snapshot is taken because refreshChecklist clears every check.
    const auto before = checklist();
    // "Check all" checked before means every country, the new ones too.
    const bool all = before.size() > 1 && before[0].checked;
    refreshChecklist();
    {
        Lock lock(mutex_);
        // Example: before {all off, DE on} and after {all, DE, FR} leaves DE checked and FR not;
        // with "check all" on before, every entry is checked.
        for (auto& entry : checklist_) {
            entry.checked = all;
            for (const auto& old : before)
                if (old.checked && old.text == entry.text) entry.checked = true;
        }
    }
    notify();
}

std::string ProxyDriverModel::nothingToTest() const {
    Lock lock(mutex_);
    // An empty text means there are rows to test.
    if (!rows_.empty()) return {};
    if (!ourList_) return std::string(kNothingToTest) + kImportOwnList;
    // Only the "check all" entry means no server list; a known download failure text replaces
    // kNoServerList.
    if (checklist_.size() <= 1)
        return kNothingToTest + (listFailure_.empty() ? std::string(kNoServerList) : listFailure_);
    const bool chosen = std::any_of(checklist_.begin() + 1, checklist_.end(),
                                    [](const core::CheckListEntry& e) { return e.checked; });
    return std::string(kNothingToTest) + (chosen ? kNoneOfTheCountries : kChooseCountries);
}

bool ProxyDriverModel::firstRunPanel() const {
    Lock lock(mutex_);
    return firstRun_;
}

void ProxyDriverModel::dismissFirstRun() {
    core::RegDwordValue(settings::kFirstRunPage2).Set(0);
    {
        Lock lock(mutex_);
        firstRun_ = false;
    }
    notify();
}

std::vector<core::CheckListEntry> ProxyDriverModel::checklist() const {
    Lock lock(mutex_);
    return checklist_;
}

void ProxyDriverModel::setChecked(std::size_t entry, bool checked) {
    {
        Lock lock(mutex_);
        if (entry >= checklist_.size()) return;
        // Entry 0 sets or clears every entry, itself included; a single country leaves entry 0 as
        // it was.
        if (entry == 0) {
            for (auto& e : checklist_)
                e.checked = checked;
        } else {
            checklist_[entry].checked = checked;
        }
    }
    notify();
}

void ProxyDriverModel::countryChoiceDone() {
    if (state() == DriverState::Running) return;
    bool unsaved, empty;
    {
        Lock lock(mutex_);
        progressPos_ = 0;
        unsaved = handOut_.resultsUnsaved;
        empty = rows_.empty();
    }
    // RememberProxyDriverList 0 asks and 1 saves without asking; any other value keeps the results
    // unsaved and asks nothing.
    if (unsaved) {
        const auto remember = core::RegDwordValue(settings::kRememberProxyDriverList).Get();
        if (remember == 0 && !empty) {
            const UnsavedAnswer a =
                hooks_.askUnsaved ? hooks_.askUnsaved(kMsgUnsaved) : UnsavedAnswer{};
            if (a.ok) {
                saveList();
            } else {
                Lock lock(mutex_);
                // Declining clears the flag, so these results are not asked about again.
                handOut_.resultsUnsaved = false;
            }
            if (a.dontShowAgain)
                core::RegDwordValue(settings::kRememberProxyDriverList).Set(a.ok ? 1 : 2);
        } else if (remember == 1) {
            saveList();
        }
    }
    fillCountries();
}

void ProxyDriverModel::fillSavedList() {
    setRows(savedListRows(proxylist::readLines(proxylist::listFilePath(kProxyDriverFile))));
}

// CustomProxy.txt is read whole, however many lines it has.
void ProxyDriverModel::fillOwnList() {
    setRows(ownListRows(proxylist::readLines(proxylist::listFilePath(kCustomProxyFile))));
}

void ProxyDriverModel::fillCountries() {
    std::vector<std::string> keys;
    {
        Lock lock(mutex_);
        for (std::size_t i = 1; i < checklist_.size(); ++i)
            if (checklist_[i].checked) keys.push_back(checklist_[i].text);
    }
    setRows(serverListRows(
        proxylist::readRecordList(proxylist::listFilePath(kFullProxyDriverListFile)), keys));
}

void ProxyDriverModel::setRows(std::vector<DriverRow> rows) {
    {
        Lock lock(mutex_);
        rows_ = std::move(rows);
        // A new table starts its hand-out afresh: the positions kept by a pause belong to
        // the old one.
        handOut_.nextRow = 0;
        // A zero worker count makes the next startTest reset the rows from nextRow on, which is
        // row 0 here.
        handOut_.workerCount = 0;
        handOut_.workFlag = false;
        // A Paused run whose positions are now gone falls back to Idle, and Start no longer means
        // Resume.
        if (state_ == DriverState::Paused) {
            state_ = DriverState::Idle;
            controls_.startIsResume = false;
        }
        controls_.start = true;
        controls_.pause = false;
        controls_.stop = false;
    }
    notify();
}

// ---- thread count ----

int ProxyDriverModel::threadCount() const {
    Lock lock(mutex_);
    return threadBox_;
}

void ProxyDriverModel::setThreadCount(int typed) {
    Lock lock(mutex_);
    threadBox_ = typed;
}

void ProxyDriverModel::setMaxThreads(int max) {
    Lock lock(mutex_);
    maxThreads_ = std::max(1, max);
}

void ProxyDriverModel::threadBoxLostFocus() {
    int value;
    {
        Lock lock(mutex_);
        // An out-of-range value is replaced by kThreadFallback before it is stored.
        if (threadBox_ > maxThreads_ || threadBox_ < 1) threadBox_ = kThreadFallback;
        value = threadBox_;
    }
    core::RegDwordValue(settings::kPDThreadNr).Set(static_cast<std::uint32_t>(value));
    notify();
}

// ---- the run ----

void ProxyDriverModel::startTest() {
    reap();
    bool finishNow = false;
    std::vector<std::pair<int, std::chrono::milliseconds>> slots;
    {
        Lock lock(mutex_);
        // Start is also off during the restart delay after a pause or a cut run.
        if (state_ == DriverState::Running || !controls_.start) return;
        // Set even when the start ends below on a bad thread count.
        handOut_.resultsUnsaved = true;
        const int n = static_cast<int>(rows_.size());
        int prevWorkers = handOut_.workerCount;
        // A count outside -1..n cannot shift the reset point.
        if (prevWorkers < -1 || prevWorkers > n) prevWorkers = 0;
        // Rows already handed out keep their cells: after a pause rewound nextRow from 10 to 7
        // with 3 workers, the reset starts at row 10.
        for (int i = std::max(0, handOut_.nextRow + prevWorkers); i < n; ++i) {
            auto& r = rows_[i];
            r[kPercent] = "0";
            r[kDetails] = kNA;
            r[kStatus] = kStatusNotTestedReset;
            r[kAvailable] = kTextNotAvailable;
            r[kResponseTime] = r[kDownloadSpeed] = r[kSupportsPost] = kNA;
        }
        // On a bad count the rows reset above stay reset, and the run does not start.
        if (threadBox_ > maxThreads_ || threadBox_ < 1) {
            threadBox_ = kThreadFallback;
            lock.unlock();
            notify();
            if (hooks_.message) hooks_.message(kMsgBadThreadCount);
            return;
        }
        controls_ = DriverControls{};
        controls_.start = false;
        controls_.pause = controls_.stop = true;
        controls_.sourceRadios = controls_.checklist = controls_.importList = false;
        controls_.threadBox = controls_.saveChoices = controls_.numberBox = false;
        controls_.saveList = false;
        // For example, 40 rows give a maximum of 400.
        progressMax_ = std::min(kProgressPerRow * n, kProgressLimit);
        handOut_.workFlag = true;
        handOut_.finishedWorkers = 0;
        // Never more workers than rows, so an empty table starts none and finishes at once.
        handOut_.workerCount = std::min(threadBox_, n);
        state_ = DriverState::Running;
        restartPending_ = false;
        for (int i = 0; i < handOut_.workerCount; ++i)
            slots.emplace_back(i, i * kWorkerStagger);
        finishNow = handOut_.workerCount == 0;
    }
    // Made outside the lock (it starts Tunewright); nothing else holds a bracket now.
    auto scope = std::make_unique<core::OwnTrafficScope>(hooks_.tunewright);
    TrafficScope finished;
    {
        Lock lock(mutex_);
        // The new scope goes into ownTraffic_, and whatever was there before is released by
        // scope.reset() outside the lock.
        ownTraffic_.swap(scope);
        // With no workers, the scope just stored is handed straight back to end the run.
        if (finishNow) finished = finishLocked(lock);
    }
    scope.reset();
    if (finishNow) {
        afterFinish(std::move(finished));
        return;
    }
    // Each worker waits its own start delay (slot x 100 ms), so the owner's
    // thread is not held while they come up.
    for (const auto& [slot, delay] : slots) {
        auto w = hooks_.makeWorker(*this, slot, delay);
        Lock lock(mutex_);
        // A pause or stop while workers were being made ends the loop, and the worker not yet
        // started is destroyed without running.
        if (state_ != DriverState::Running) break;
        // Started under the lock, so a stop can never come between creation and start.
        w->Start(slot);
        workers_.push_back(std::move(w));
    }
    notify();
}

HandedRow ProxyDriverModel::NextProxy(const core::StopToken& worker) {
    bool finished = false;
    TrafficScope ownTraffic;
    HandedRow out;
    {
        Lock lock(mutex_);
        if (worker.stopped() || state_ != DriverState::Running) return out;
        const int n = static_cast<int>(rows_.size());
        // The position counts the rows handed out before this one, 9 for each.
        progressPos_ =
            std::min(kProgressPerHandedRow * std::max(handOut_.nextRow, 0), kProgressLimit);
        // Past the last row, the hand-out switches to searching for paused rows.
        if (handOut_.nextRow >= n) handOut_.workFlag = false;
        if (handOut_.workFlag) {
            const int i = std::max(handOut_.nextRow, 0);
            rows_[i][kPercent] = "0";
            out = {rows_[i][kProxyPort], i};
            handOut_.nextRow = i + 1;
        } else {
            int paused = -1;
            // The loop keeps the last paused row in table order, not the first.
            for (int i = 0; i < n; ++i)
                if (rows_[i][kStatus] == kStatusPaused) paused = i;
            if (paused >= 0) {
                handOut_.workFlag = true;
                // Marked here, under the lock, so no other worker finds it again.
                rows_[paused][kStatus] = kStatusRunning;
                out = {rows_[paused][kProxyPort], paused};
            } else if (++handOut_.finishedWorkers == handOut_.workerCount) {
                ownTraffic = finishLocked(lock);
                finished = true;
            }
        }
    }
    if (finished)
        afterFinish(std::move(ownTraffic));
    else
        notify();
    return out;
}

void ProxyDriverModel::setCells(const core::StopToken& worker, int index,
                                std::initializer_list<std::pair<Column, std::string>> cells) {
    {
        Lock lock(mutex_);
        // Writes of a stopped worker and out-of-range indexes are dropped.
        if (worker.stopped() || index < 0 || index >= static_cast<int>(rows_.size())) return;
        for (const auto& [col, text] : cells)
            rows_[index][col] = text;
    }
    notify();
}

void ProxyDriverModel::enableIdleControls() {
    controls_.sourceRadios = controls_.importList = controls_.threadBox = true;
    controls_.checklist = ourList_;
    controls_.saveChoices = controls_.numberBox = controls_.saveList = true;
}

// The Lock parameter requires the caller to hold the mutex.
ProxyDriverModel::TrafficScope ProxyDriverModel::finishLocked(const Lock&) {
    controls_.pause = false;
    progressMax_ = 1;
    progressPos_ = 1;
    enableIdleControls();
    controls_.start = true;
    controls_.startIsResume = false;
    // workFlag still true means stopTest cut the run before the rows ran out; every button stays
    // off until restartDelayPassed.
    if (handOut_.workFlag) {  // cut, not finished: Start again after the restart delay
        controls_.pause = controls_.start = controls_.stop = false;
        restartPending_ = true;
    } else {
        controls_.stop = false;
    }
    for (auto& r : rows_) {
        // Rows running or never reached become failed; tested and paused rows keep their cells.
        if (r[kStatus] == kStatusRunning || r[kStatus] == kStatusNotTestedReset) {
            r[kPercent] = "0";
            r[kStatus] = kStatusFailed;
            r[kAvailable] = kTextNotAvailable;
            r[kResponseTime] = r[kDownloadSpeed] = r[kSupportsPost] = kNA;
        }
    }
    handOut_.finishedWorkers = 0;
    // Workers are retired rather than destroyed, because this can run on a worker thread inside
    // NextProxy, which cannot join itself.
    for (auto& w : workers_)
        retired_.push_back(std::move(w));
    workers_.clear();
    handOut_.workFlag = false;
    handOut_.nextRow = 0;
    state_ = DriverState::Idle;
    idleCv_.notify_all();
    // The traffic scope is handed to the caller, to be ended once the lock is released.
    return std::move(ownTraffic_);
}

void ProxyDriverModel::afterFinish(TrafficScope ownTraffic) {
    ownTraffic.reset();  // 5IE_config, when protection is on
    notify();
}

void ProxyDriverModel::pauseTest() {
    std::vector<std::unique_ptr<core::WorkerThread>> stopping;
    TrafficScope ownTraffic;
    {
        Lock lock(mutex_);
        if (state_ != DriverState::Running || !controls_.pause) return;
        controls_.pause = controls_.start = controls_.stop = false;
        enableIdleControls();
        handOut_.workFlag = false;
        // The rows in flight are handed out again on resume. Never below the first row: a
        // pause before every worker got a row must not hand out negative positions.
        handOut_.nextRow = std::max(0, handOut_.nextRow - handOut_.workerCount);
        stopping = std::move(workers_);
        workers_.clear();
        for (auto& w : stopping)
            w->stopToken().requestStop();  // no write lands after this
        for (auto& r : rows_)
            if (r[kStatus] == kStatusRunning || r[kStatus] == kStatusNotTestedReset)
                r[kStatus] = kStatusPaused;
        state_ = DriverState::Paused;
        restartPending_ = true;
        idleCv_.notify_all();
        ownTraffic = std::move(ownTraffic_);
    }
    stopping.clear();  // joins: each aborted step returns at once
    reap();
    ownTraffic.reset();  // a Stop after the pause has no bracket left to end
    notify();
}

void ProxyDriverModel::stopTest() {
    std::vector<std::unique_ptr<core::WorkerThread>> stopping;
    {
        Lock lock(mutex_);
        // Stop also ends a Paused run, once restartDelayPassed has enabled it.
        if (state_ == DriverState::Idle || !controls_.stop) return;
        stopping = std::move(workers_);
        workers_.clear();
        for (auto& w : stopping)
            w->stopToken().requestStop();
    }
    // Stopped at once and joined, so nothing is written into the table after Stop.
    stopping.clear();
    reap();
    TrafficScope ownTraffic;
    {
        Lock lock(mutex_);
        // A run that finished while the workers were being joined is not finished twice.
        if (state_ != DriverState::Idle) ownTraffic = finishLocked(lock);
    }
    afterFinish(std::move(ownTraffic));
}

void ProxyDriverModel::restartDelayPassed() {
    {
        Lock lock(mutex_);
        // The flag is set only by a pause or a cut run.
        if (!restartPending_) return;
        restartPending_ = false;
        controls_.start = true;
        if (state_ == DriverState::Paused) {
            controls_.startIsResume = true;
            controls_.stop = true;
        }
    }
    notify();
}

bool ProxyDriverModel::restartPending() const {
    Lock lock(mutex_);
    return restartPending_;
}

bool ProxyDriverModel::waitIdle(std::chrono::milliseconds timeout) {
    bool idle;
    {
        Lock lock(mutex_);
        // Paused counts as not running; false means the timeout passed while the run was still
        // going.
        idle = idleCv_.wait_for(lock, timeout, [&] { return state_ != DriverState::Running; });
    }
    if (idle) reap();
    return idle;
}

void ProxyDriverModel::reap() {
    std::vector<std::unique_ptr<core::WorkerThread>> done;
    {
        Lock lock(mutex_);
        done = std::move(retired_);
        retired_.clear();
    }
    done.clear();  // they have asked for their last row; the joins are short
}

// ---- Save List ----

void ProxyDriverModel::setSaveMode(SaveMode mode, std::uint32_t top) {
    Lock lock(mutex_);
    saveMode_ = mode;
    top_ = top;
}

void ProxyDriverModel::saveList() {
    std::string text;
    {
        Lock lock(mutex_);
        if (rows_.empty()) return;
        if (saveMode_ == SaveMode::AllWorking) {
            for (const auto& r : rows_)
                if (r[kAvailable] == kTextAvailable) text += savedRecordLine(r);
        } else {
            // top_ bounds the count: top 50 with 30 rows saves 30.
            const std::size_t n = std::min<std::size_t>(top_, rows_.size());
            for (std::size_t i = 0; i < n; ++i)
                text += savedRecordLine(rows_[i]);
        }
    }
    // Replaced atomically; a failed write is said so and the results stay unsaved.
    const bool ok = proxylist::writeListFile(proxylist::listFilePath(kProxyDriverFile), text);
    if (ok) {
        Lock lock(mutex_);
        handOut_.resultsUnsaved = false;
    }
    if (hooks_.message) hooks_.message(ok ? kMsgListSaved : kMsgListNotSaved);
}

// ---- sorting ----

void ProxyDriverModel::sort(int column) {
    // The Progress column sorts by Percent.
    if (column == kProgress) column = kPercent;
    if (column < 0 || column >= kColumnCount) return;
    {
        Lock lock(mutex_);
        if (state_ != DriverState::Idle || handOut_.workFlag) return;
        auto& rows = rows_;
        // A text sort comes first; the stable numeric sorts below keep its order among equal
        // numbers.
        std::stable_sort(
            rows.begin(), rows.end(),
            [column](const DriverRow& a, const DriverRow& b) { return a[column] < b[column]; });
        // The number before the first blank; a cell without one ("N / A") reads as 0.
        auto number = [](const std::string& cell) {
            // "1.25 KB/s" reads as 1.25, and "N / A" reads "N" as 0.
            return std::atof(cell.substr(0, cell.find(' ')).c_str());
        };
        if (column == kResponseTime) {
            // Unmeasured rows go last, after every real time however long.
            std::stable_sort(rows.begin(), rows.end(), [&](const DriverRow& a, const DriverRow& b) {
                const double x = number(a[column]), y = number(b[column]);
                // Nonzero times come before zero: a row with 120 sorts ahead of an "N / A" row.
                if ((x == 0) != (y == 0)) return y == 0;
                return x * 100 < y * 100;
            });
        } else if (column == kDownloadSpeed) {
            std::stable_sort(rows.begin(), rows.end(), [&](const DriverRow& a, const DriverRow& b) {
                // Fastest download first.
                return number(a[column]) * 100 > number(b[column]) * 100;
            });
        } else if (column == kSupportsPost) {
            std::stable_sort(rows.begin(), rows.end(), [](const DriverRow& a, const DriverRow& b) {
                // Descending text puts "Yes", then "No", then "N / A".
                return a[kSupportsPost] > b[kSupportsPost];
            });
        }
    }
    notify();
}

// ---- views ----

std::vector<DriverRow> ProxyDriverModel::rows() const {
    Lock lock(mutex_);
    return rows_;
}
std::size_t ProxyDriverModel::rowCount() const {
    Lock lock(mutex_);
    return rows_.size();
}
DriverControls ProxyDriverModel::controls() const {
    Lock lock(mutex_);
    return controls_;
}
DriverState ProxyDriverModel::state() const {
    Lock lock(mutex_);
    return state_;
}
HandOutState ProxyDriverModel::handOut() const {
    Lock lock(mutex_);
    return handOut_;
}
int ProxyDriverModel::progressMax() const {
    Lock lock(mutex_);
    return progressMax_;
}
int ProxyDriverModel::progressPos() const {
    Lock lock(mutex_);
    return progressPos_;
}

}  // namespace cl::tester
