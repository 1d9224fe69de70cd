// The Options page: a thin view over OptionsModel, and the "Live Update" group, whose list
// update runs on a worker thread and posts its progress back.
#pragma once

#include <QWidget>

#include <memory>

#include "core/StopToken.h"
#include "desktop/OptionsModel.h"
#include "ui/qt/BackgroundJob.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace cl::proxylist {
class RegenerationWorker;
}

namespace cl::desktop {

class OptionsPage : public QWidget {
    Q_OBJECT
  public:
    OptionsPage(proxylist::MessageSink& messages, proxylist::RegenerationWorker& regeneration,
                std::function<int()> ownRelayPort, QWidget* parent = nullptr);
    ~OptionsPage() override;

    OptionsModel& model() { return model_; }
    QCheckBox* runAtStartupBox() const { return runAtStartup_; }
    QLineEdit* portEdit() const { return port_; }
    QPushButton* testPortButton() const { return testPort_; }
    QPushButton* updateButton() const { return update_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLine() const { return status_; }
    bool updating() const { return updateJob_.running(); }
    // The last update wrote a new proxylist.txt.
    bool updated() const { return updated_; }
    // Cuts a running update's download, then waits for it (shutdown).
    void stopUpdate();

  signals:
    void updateFinished();

  private:
    void show();
    void startUpdate();
    void setControlsEnabled(bool on);

    OptionsModel model_;
    proxylist::RegenerationWorker& regeneration_;
    QCheckBox* runAtStartup_;
    QCheckBox* startAutomatic_;
    QCheckBox* tooltips_;
    QLineEdit* port_;
    QPushButton* testPort_;
    QPushButton* update_;
    QProgressBar* progress_;
    QLabel* status_;
    bool updated_ = false;
    core::StopToken updateStop_;
    ui::BackgroundJob updateJob_{this};  // last: it ends before what its work uses
};

}  // namespace cl::desktop
