// The Online Privacy page: a thin view over PrivacyPageModel. Every user change goes to the
// model's handler, then every control shows the model's fields again; values the page sets
// itself never come back as user changes. Clean now shows what will go first. The dry run and
// the clean run off the window's thread; meanwhile the button stops them.
#pragma once

#include <QWidget>

#include <array>
#include <vector>

#include "cleaner/PrivacyPageModel.h"
#include "ui/qt/BackgroundJob.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace cl::cleaner {

class OnlinePrivacyPage : public QWidget {
    Q_OBJECT
  public:
    explicit OnlinePrivacyPage(QWidget* parent = nullptr);
    ~OnlinePrivacyPage() override;  // stops a running dry run or clean

    QCheckBox* taskBox(int task) const { return tasks_[task]; }
    QCheckBox* blockActiveXBox() const { return blockActiveX_; }
    QCheckBox* autoCleanBox() const { return autoClean_; }
    QLineEdit* intervalEdit() const { return interval_; }
    QPlainTextEdit* statusText() const { return status_; }
    QPushButton* cleanNowButton() const { return cleanNow_; }
    const PrivacyPageModel& model() const { return model_; }

    // Clean now: the preview, then the clean and its message when the user chose Clean. While
    // either runs, the same call stops it.
    void cleanNow();
    // From Clean now until its message (or the preview's Cancel).
    bool cleaning() const { return cleaning_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void show(const PrivacyPageModel::Fields& f);
    void setCleaning(bool on);
    void previewReady(const std::vector<Trace>& traces);

    PrivacyPageModel model_;
    std::array<QCheckBox*, kTaskCount> tasks_{};
    QCheckBox* blockJS_;
    QCheckBox* blockActiveX_;
    QCheckBox* autoClean_;
    QLineEdit* interval_;
    QPlainTextEdit* status_;
    QPushButton* cleanNow_;
    bool showing_ = false;  // the page is setting its own controls
    bool cleaning_ = false;
    ui::BackgroundJob cleanJob_{this};  // last: it ends before what its work uses
};

}  // namespace cl::cleaner
