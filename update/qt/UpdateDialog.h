// The Tunewright update dialog: a thin view over UpdateModel. The version check (on open and
// at a committing close) and the download talk to the server, so they run off the window's
// thread; the model's changes, which may come from its worker, reach the dialog through one
// queued refresh at a time.
#pragma once

#include <QDialog>

#include <memory>

#include "ui/qt/BackgroundJob.h"
#include "ui/qt/CoalescedRefresh.h"
#include "update/UpdateModel.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace cl::update {

inline constexpr const char* kDialogCaption = "Cloakline - Update";
inline constexpr const char* kDownloadText = "Download";
inline constexpr const char* kStopText = "Stop";
inline constexpr const char* kDoneText = "Done";
inline constexpr const char* kCloseText = "Close";
inline constexpr const char* kChecking = "Checking for a new version...";

class UpdateDialog : public QDialog {
    Q_OBJECT
  public:
    explicit UpdateDialog(UpdateModel::StartTunewright start = {}, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    QLabel* statusLabel() const { return status_; }
    QLabel* figuresLabel() const { return figures_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* downloadButton() const { return download_; }
    QPushButton* closeButton() const { return close_; }
    UpdateModel& model() { return *model_; }
    // The version check or the closing step still runs.
    bool busy() const { return background_.running(); }

    // Close: finishes or rolls back off the window's thread, then ends the dialog.
    void reject() override;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void refresh();
    void runInBackground(std::function<void()> work, std::function<void()> then);

    // Many chunks arrive between two paints. Before model_: its worker reports until it ends.
    ui::CoalescedRefresh changes_{this, [this] { refresh(); }};
    std::unique_ptr<UpdateModel> model_;
    QLabel* status_;
    QLabel* figures_;
    QProgressBar* progress_;
    QPushButton* download_;
    QPushButton* close_;
    bool opened_ = false;
    bool closing_ = false;
    ui::BackgroundJob background_{this};  // last: it ends before what its work uses
};

}  // namespace cl::update
