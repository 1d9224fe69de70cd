// The Tunewright update dialog without its widgets: the version check on open, the download
// worker, and what Close and Download do to the installed program. A view shows state() and
// calls open(), pressDownload() and close(); it is told of every change through `changed`,
// which may be called on the worker's thread. open() and close() belong to the view's thread
// (close() waits for the worker); a cancelling pressDownload() may also come from `changed`.
//
// Ways out: only a download that completed (signature checked, program replaced) is kept, and
// it is committed (backup deleted, TunewrightVer written with the version the signature
// covered) by close() or a second pressDownload(); every other way out of a started download
// restores the backup. A signed version older than the installed one (both dotted numbers)
// is refused. One update per prefix at a time: a download started while another updater
// holds the prefix's update lock fails at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/WorkerThread.h"
#include "platform/base/UniqueFd.h"
#include "update/DownloadFigures.h"

namespace cl::core {
class OwnTrafficScope;
}

namespace cl::update {

// Read and written by the worker in pieces of this size; a cancel takes effect between them.
inline constexpr std::size_t kChunkBytes = 512;
// No Tunewright comes near this; a larger download is refused rather than written.
inline constexpr std::int64_t kMaxProgramBytes = 64 * 1024 * 1024;

enum class ButtonImages { Download, Stop, Done };

struct UpdateState {
    std::string status;
    bool busy = false;  // the wait cursor
    bool downloadVisible = false;
    bool downloadEnabled = true;
    ButtonImages downloadImages = ButtonImages::Download;
    bool closeVisible = true;
    bool progressVisible = false;
    std::int64_t progressMax = 100;
    std::int64_t progressPos = 0;
    DownloadFigures figures;
};

// The download runs as the model's background task: a cancel is a stop of its token.
class UpdateModel : private core::WorkerThread {
  public:
    // Starts Tunewright with a command word (default: the shell's start of AppPath +
    // "Tunewright.exe"); tests record the words instead.
    using StartTunewright = std::function<void(const char* word)>;
    using Changed = std::function<void()>;

    explicit UpdateModel(StartTunewright start = {}, Changed changed = {});
    // Closes (with roll-back or commit, as close()) when the view did not.
    ~UpdateModel() override;
    UpdateModel(const UpdateModel&) = delete;
    UpdateModel& operator=(const UpdateModel&) = delete;

    // The version check of an opening dialog.
    void open();
    // Starts a download, or cancels the running one (it ends at its next chunk); after
    // "Download complete" it also deletes the backup.
    void pressDownload();
    // Stops a running download, then keeps a completed one (with the version fetched now) or
    // rolls back; waits for the worker to end.
    void close();

    UpdateState state() const;
    // The text last fetched from the server.
    std::string serverVersion() const;
    // Waits for the worker of the last download to end; false after the time-out.
    bool waitForWorker(std::chrono::milliseconds timeout);

  private:
    void check();
    int Run(int) override;
    // The worker's last step: shows the end (showEnd), gives Internet Explorer its relay back
    // and reports the worker done.
    void finishWorker(bool showEnd, core::OwnTrafficScope& ownTraffic);
    void update(const std::function<void(UpdateState&)>& change);

    StartTunewright start_;
    Changed changed_;
    mutable std::mutex mutex_;
    std::condition_variable workerEnded_;
    UpdateState state_;
    std::string serverVersion_;
    std::string verifiedVersion_;  // what the installed download was signed with; under mutex_
    std::string appPath_;
    platform::UniqueFd lock_;  // the prefix's update lock, from the first download to close()

    // Set by the view's thread (a cancel also from `changed`), read by both.
    std::atomic<bool> downloadRunning_{false};
    bool started_ = false;    // a download was started in this dialog
    bool workerDone_ = true;  // under mutex_
    bool closed_ = false;
};

}  // namespace cl::update
