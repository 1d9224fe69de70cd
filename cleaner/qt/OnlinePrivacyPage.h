// The Online Privacy page: a thin view over PrivacyPageModel. Every user change goes to the
// model's handler, then every control shows the model's fields again; values the page sets
// itself never come back as user changes. Clean now shows what will go first.
#pragma once

#include <QWidget>

#include <array>

#include "cleaner/PrivacyPageModel.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace cl::cleaner {

class OnlinePrivacyPage : public QWidget {
    Q_OBJECT
  public:
    explicit OnlinePrivacyPage(QWidget* parent = nullptr);

    QCheckBox* taskBox(int task) const { return tasks_[task]; }
    QCheckBox* blockJSBox() const { return blockJS_; }
    QCheckBox* blockActiveXBox() const { return blockActiveX_; }
    QCheckBox* autoCleanBox() const { return autoClean_; }
    QLineEdit* intervalEdit() const { return interval_; }
    QPlainTextEdit* statusText() const { return status_; }
    QPushButton* cleanNowButton() const { return cleanNow_; }
    const PrivacyPageModel& model() const { return model_; }

    // Clean now: the preview, then the clean and its message when the user chose Clean.
    void cleanNow();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void show(const PrivacyPageModel::Fields& f);

    PrivacyPageModel model_;
    std::array<QCheckBox*, kTaskCount> tasks_{};
    QCheckBox* blockJS_;
    QCheckBox* blockActiveX_;
    QCheckBox* autoClean_;
    QLineEdit* interval_;
    QPlainTextEdit* status_;
    QPushButton* cleanNow_;
    bool showing_ = false;  // the page is setting its own controls
};

}  // namespace cl::cleaner
